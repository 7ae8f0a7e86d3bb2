// The lock comes while dialogs are open: they close without storing, and the unlock shows
// the rows stored before.
#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "ProgramLockTest.h"
#include "edit/AddAccountDialog.h"
#include "edit/ChangeAccountDialog.h"
#include "edit/RecordCommands.h"
#include "store/Query.h"
#include "store/TableFile.h"
#include "support/gui/HeldSlowSteps.h"

namespace {

using editinput::typeKeys;
using Answer = ModalAnswerer::Answer;

const QString kAddForm = QStringLiteral("データ登録");
// The bar separates a message box's title from its text, while a plain form is recorded by title
// alone. The lists are compared for equality, so the half-width kana and line breaks must match
// what the window shows.
const QString kWarning =
    QStringLiteral("警告|ソフトウェア名が入力されていません\n入力必須項目です");
const QString kDeleteQuestion = QStringLiteral("確認|ﾚｺｰﾄﾞを削除してもよいですか？");
const QString kImportQuestion = QStringLiteral(
    "上書き確認|現在アプリで使用しているDBを削除して開きますか?\n"
    "現在使用中のDBに追加して開く場合は『いいえ』を押してください。");

// One case: command brings up the first dialog, answers acts on each dialog as it appears, and
// seen gives the list the run must return. seen takes the window because some titles are read from
// its own widgets.
struct OpenDialogs {
    const char* name;
    std::function<void(MainWindow&)> command;
    // The answers to the dialogs in turn; nullptr leaves a dialog as it opened.
    std::function<std::vector<Answer>(const TableDir&)> answers;
    // What the dialogs showed: titles, then the text of a message box.
    std::function<QStringList(MainWindow&)> seen;
};

// googletest finds this by argument lookup and prints the case by name in failures, not as raw
// bytes.
void PrintTo(const OpenDialogs& c, std::ostream* out) {
    *out << c.name;
}

// ProgramLockTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class LockWithDialogs : public ProgramLockTest, public testing::WithParamInterface<OpenDialogs> {};

// Every dialog closes without storing, nothing else is shown, and the program is locked
// with nothing left holding the decrypted table; the right password shows the rows stored
// before.
TEST_P(LockWithDialogs, ClosesThemStoresNothingAndUnlocksToTheStoredRows) {
    const OpenDialogs& c = GetParam();
    start(kThree);
    // Set for every case, but it matters just to the one that types this name into the add form.
    dir.refuseInsertsOf("Refused");
    // The change and delete cases need a highlighted row; row 1 is Beta, which the change form
    // case relies on when it expects BetaX.
    editinput::clickRow(grid(), 1);
    const QString title = form->windowTitle();
    // A weak pointer, so that the test does not itself keep the table alive and spoil the
    // expired() check below.
    std::weak_ptr<TableFile> table = dir.table().table();

    // The last dialog to open is left open, and the lock comes while it is up.
    std::vector<Answer> answers = c.answers ? c.answers(dir) : std::vector<Answer>{};
    // Cases without answers still get one empty slot, because back() on an empty vector is
    // undefined.
    if (answers.empty()) answers.push_back(nullptr);
    // The capture copies the old answer before the assignment replaces it. With two answers, as
    // for the warning over the change form, the first runs unchanged and the second, being null,
    // just locks while the warning is up.
    answers.back() = [step = answers.back(), locking = lockNow()](QWidget* modal) {
        if (step) step(modal);
        locking(modal);
    };
    const QStringList seen = run([&] { c.command(*form); }, std::move(answers));

    EXPECT_EQ(seen, c.seen(*form));
    expectLocked();
    EXPECT_TRUE(table.expired()) << "something still holds the decrypted table";
    EXPECT_EQ(dir.rows(), kThree);
    for (Query* q : form->indexTabs().japaneseQueries()) EXPECT_FALSE(q->active());

    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_FALSE(view().isVisible());
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_TRUE(module->All.active());
    // A row refused by the store waits in the cache; it must not come back as a pending update
    // after the unlock.
    EXPECT_FALSE(module->All.updatesPending());
    EXPECT_TRUE(part<QPushButton>(*form, "Tuika")->isEnabled());
    EXPECT_TRUE(part<QAction>(*form, "LockAction")->isEnabled());
    // Compared again because unlocking must not store what the closed dialogs had left behind.
    EXPECT_EQ(dir.rows(), kThree);
}

QStringList just(const QString& what) {
    return {what};
}

// Types path into the file dialog and accepts it, as a user does.
Answer choose(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        // Drop any highlighted entry first, so that the typed path is the one taken.
        for (auto* list : dialog->findChildren<QAbstractItemView*>()) list->clearSelection();
        // Qt gives this object name to the name box of its own file dialog; a native dialog has no
        // such child.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        // QFileDialog makes accept() protected; through the QDialog base it is public, and the
        // virtual call still reaches QFileDialog's version.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Writes a single row of seven fields, the last four empty. The file is closed on return, before a
// dialog can read it. The path is joined without a separator, so dir() has to end in one.
QString importFile(const TableDir& dir) {
    const QString path = QString::fromStdString(dir.dir()) + QStringLiteral("import.txt");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("Imported,id,pw,,,,\r\n");
    return path;
}

const OpenDialogs kOpenDialogs[] = {
    {"ChangeFormWithATypedEdit", [](MainWindow& w) { part<QPushButton>(w, "Henkou")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
             typeKeys(f->SoftName, "X");
             typeKeys(f->UserID, "changed");
             EXPECT_EQ(f->SoftName->text(), "BetaX");
         })};
     },
     [](MainWindow&) { return just(ProgramLockTest::kChangeForm); }},
    {"ChangeFormWithAWarningOverIt", [](MainWindow& w) { part<QPushButton>(w, "Henkou")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
                                        editinput::clearByKeys(f->SoftName);
                                        typeKeys(f->UserID, "changed");
                                        // The empty name makes this click raise the warning, which
                                        // is modal. Putting the click off lets this answer return
                                        // first, so the next one can meet the warning.
                                        editinput::later([f] { f->Henkou->click(); });
                                    }),
                                    nullptr};
     },
     [](MainWindow&) {
         return QStringList{ProgramLockTest::kChangeForm, kWarning};
     }},
    {"AddFormWithATypedRow", [](MainWindow& w) { part<QPushButton>(w, "Tuika")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<AddAccountDialog>([](AddAccountDialog* f) {
             typeKeys(f->SoftName, "Delta");
             typeKeys(f->Passwd, "secret");
         })};
     },
     [](MainWindow&) { return just(kAddForm); }},
    // The store failed: the new row waits in the cache under the error box.
    {"AddFormWithAnEngineErrorOverIt",
     [](MainWindow& w) { part<QPushButton>(w, "Tuika")->click(); },
     [](const TableDir&) {
         // This is the name the test told the table to refuse, so the click on Toroku ends in the
         // error box.
         return std::vector<Answer>{editinput::on<AddAccountDialog>([](AddAccountDialog* f) {
                                        typeKeys(f->SoftName, "Refused");
                                        editinput::later([f] { f->Toroku->click(); });
                                    }),
                                    nullptr};
     },
     [](MainWindow&) {
         return QStringList{kAddForm, ModalAnswerer::errorBox(QStringLiteral("Refused refused"))};
     }},
    {"DeleteQuestion", [](MainWindow& w) { w.recordCommands().confirmAndDeleteAccount(); }, nullptr,
     [](MainWindow&) { return just(kDeleteQuestion); }},
    {"AboutBox", [](MainWindow& w) { part<QAction>(w, "Var")->trigger(); }, nullptr,
     [](MainWindow&) { return just(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報")); }},
    {"ChangeMasterPasswordDialog",
     [](MainWindow& w) { part<QAction>(w, "ChangeMasterPassword")->trigger(); }, nullptr,
     [](MainWindow&) { return just(QStringLiteral("マスターパスワードの変更")); }},
    {"ImportFileDialog", [](MainWindow& w) { part<QAction>(w, "N2")->trigger(); }, nullptr,
     [](MainWindow& w) { return just(part<QFileDialog>(w, "Load")->windowTitle()); }},
    {"ImportQuestion", [](MainWindow& w) { part<QAction>(w, "N2")->trigger(); },
     [](const TableDir& dir) {
         // The first answer picks the file; the second slot is the question, which is still
         // unanswered when the lock comes.
         return std::vector<Answer>{choose(importFile(dir)), nullptr};
     },
     [](MainWindow& w) {
         return QStringList{part<QFileDialog>(w, "Load")->windowTitle(), kImportQuestion};
     }},
    // A backup unlocked in the dialog, ready to be put back.
    {"RestoreWithAnUnlockedBackup",
     [](MainWindow& w) { part<QAction>(w, "RestoreBackup")->trigger(); },
     [](const TableDir& dir) {
         // Runs after the table is started and before the command opens the dialog, so the backup
         // holds the three stored rows and opens with the same password.
         std::filesystem::create_directory(dir.dir() + "backups");
         std::filesystem::copy_file(dir.tablePath(),
                                    dir.dir() + "backups/Passwd-20250101-000000.db");
         return std::vector<Answer>{[](QWidget* dialog) {
             auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("BackupList"));
             ASSERT_NE(list, nullptr);
             dialog->findChild<QLineEdit*>(QStringLiteral("PasswordBox"))
                 ->setText(QString::fromUtf8(TableDir::kPassword));
             dialog->findChild<QPushButton*>(QStringLiteral("UnlockButton"))->click();
             // Column 2 of the sole backup stays empty until it is unlocked. Waiting for it makes
             // the lock arrive with the backup already open, not while its key is being made.
             EXPECT_TRUE(HeldSlowSteps::letEventsThroughUntil(
                 [list] { return !list->topLevelItem(0)->text(2).isEmpty(); }));
         }};
     },
     [](MainWindow&) { return just(QStringLiteral("バックアップから戻す")); }},
};

INSTANTIATE_TEST_SUITE_P(Open, LockWithDialogs, testing::ValuesIn(kOpenDialogs),
                         [](const testing::TestParamInfo<OpenDialogs>& info) {
                             // Becomes the end of the test's name, so each case name must be
                             // unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
