#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/MainWindow.h"
#include "store/AccountModule.h"
#include "widgets/ErrorDisplay.h"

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
    // A failure while starting is shown while the application still exists; the exit
    // code stays 0, as after any shown error.
    try {
        AccountModule module;
        MainWindow window(module, QCoreApplication::applicationFilePath());
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
