#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/ProgramRun.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The layouts name the classic Japanese UI font; these stand in for it here.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    // The whole interface is Japanese, the toolkit's own dialogs included.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);
    return ProgramRun(QCoreApplication::applicationFilePath()).exec();
}
