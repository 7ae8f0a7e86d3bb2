#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/ErrorDisplay.h"
#include "app/MainForm.h"
#include "store/Module.h"

int main(int argc, char* argv[]) {
    try {
        QApplication app(argc, argv);
        // The layouts name the classic Japanese UI font; these stand in for it here.
        QFont::insertSubstitutions(
            QStringLiteral("ＭＳ Ｐゴシック"),
            {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
        // The whole interface is Japanese, the toolkit's own dialogs included.
        QTranslator toolkitTexts;
        if (toolkitTexts.load(QStringLiteral("qtbase_ja"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&toolkitTexts);
        TMainForm mainForm(QCoreApplication::applicationFilePath());
        MainForm = &mainForm;
        {
            TMo module;
            Mo = &module;
            mainForm.show();
            app.exec();
            Mo = nullptr;
        }
        MainForm = nullptr;
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
