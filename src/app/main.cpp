#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/ProgramRun.h"
#include "unlock/CoreDumps.h"
#include "unlock/UnlockFlow.h"
#include "widgets/SlowStep.h"
#include "widgets/StartupTimes.h"

int main(int argc, char* argv[]) {
    StartupTimes::program().mark(StartupTimes::Mark::Start);
    // The decrypted table is in this process's memory: no core file may hold it.
    disableCoreDumps();
    QApplication app(argc, argv);
    // Its desktop entry, for the icon a desktop shows with its windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("jp.vantry.Vantry"));
    // The layouts name the classic Japanese UI font; these stand in for it here.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    // The whole interface is Japanese, the toolkit's own dialogs included.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);
    const QString exePath = QCoreApplication::applicationFilePath();
    const int code =
        ProgramRun(exePath, [](OpenTable& table) { return UnlockFlow::run(table); }).exec();
    SlowStep::waitForAll();
    return code;
}
