// ﾌｧｲﾙ > マスターパスワードの変更: the dialog refuses what the first run refuses and a wrong
// current password, the new password is the only one the file and the lock view take
// afterwards, and nothing is changed by ｷｬﾝｾﾙ, a lock or a failed save.
#include <sys/stat.h>

#include <QProgressBar>
#include <fstream>

#include "ProgramLockTest.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/TableFile.h"
#include "support/FileGrowthLimit.h"
#include "support/gui/HeldSlowSteps.h"
#include "unlock/ChangeMasterPasswordDialog.h"
#include "unlock/NewPasswordFields.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

namespace {

const QString kTitle = QStringLiteral("マスターパスワードの変更");
const QString kChangedBox = kTitle + QStringLiteral("|マスターパスワードを変更しました");
const QString kOld = QString::fromUtf8(TableDir::kPassword);
const QString kNew = QStringLiteral("草原を渡る風 7号");

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool opensWith(const std::string& path, const QString& password) {
    try {
        TableDir::rowsAt(path, password.toStdString());
        return true;
    } catch (const WrongPassword&) {
        return false;
    }
}

struct Typed {
    QString current;
    QString password;
    QString repeat;
};

// Types into the dialog and presses OK.
void press(ChangeMasterPasswordDialog* dialog, const Typed& typed) {
    dialog->currentBox->setText(typed.current);
    dialog->passwordBox->setText(typed.password);
    dialog->repeatBox->setText(typed.repeat);
    dialog->okButton->click();
}

// Types, presses OK and returns what the dialog says once the passwords have been tried.
QString tryPasswords(ChangeMasterPasswordDialog* dialog, const Typed& typed) {
    press(dialog, typed);
    if (!HeldSlowSteps::letEventsThroughUntil([&] { return !dialog->working(); }))
        return QStringLiteral("still working");
    return dialog->errorLabel->text();
}

class MasterPasswordChangeTest : public ProgramLockTest {
  protected:
    void start(const std::vector<Account>& rows = kThree) {
        ProgramLockTest::start(rows);
        form->setNewKeyCost(TableDir::cheap());
    }
    QAction* item() const { return part<QAction>(*form, "ChangeMasterPassword"); }
    QStringList changePassword(std::vector<Answer> answers) {
        return run([this] { item()->trigger(); }, std::move(answers));
    }
};

// The command is there only for a table that is open, can be written and is not locked.
TEST_F(MasterPasswordChangeTest, TheMenuItemIsOnlyForAnOpenWritableUnlockedTable) {
    const struct {
        const char* name;
        std::function<void()> begin;
        bool enabled;
    } cases[] = {
        {"open", [this] { start(); }, true},
        {"locked",
         [this] {
             start();
             lock().lock();
         },
         false},
        {"read-only file",
         [this] {
             dir.createTable(kThree);
             dir.table().close();
             ::chmod(dir.tablePath().c_str(), 0400);
             dir.table().unlock(TableDir::kPassword);
             startWithoutTable();
         },
         false},
        {"no table opened at start", [this] { startWithoutTable(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        dir = TableDir();
        c.begin();
        EXPECT_EQ(item()->isEnabled(), c.enabled);
    }
    // Unlocked again, it comes back.
    TearDown();
    dir = TableDir();
    start();
    lock().lock();
    unlockWith(kOld);
    ASSERT_FALSE(lock().isLocked());
    EXPECT_TRUE(item()->isEnabled());
}

TEST_F(MasterPasswordChangeTest, TheItemOpensTheDialogOnTheCurrentPassword) {
    start();
    bool inspected = false;
    const QStringList seen =
        changePassword({editinput::on<ChangeMasterPasswordDialog>([&](auto* dialog) {
            inspected = true;
            EXPECT_EQ(dialog->parentWidget(), form.get());
            EXPECT_EQ(dialog->pathLabel->text(), QString::fromStdString(dir.tablePath()));
            EXPECT_EQ(dialog->focusWidget(), dialog->currentBox);
            for (QLineEdit* box : {dialog->currentBox, dialog->passwordBox, dialog->repeatBox})
                EXPECT_EQ(box->echoMode(), QLineEdit::Password);
            // The strength of the new one is shown as in the first run's dialog.
            dialog->passwordBox->setText(QStringLiteral("password"));
            EXPECT_TRUE(dialog->strengthLabel->text().contains(
                QString::fromUtf8(NewPasswordFields::kWeak)));
            EXPECT_GT(dialog->strengthBar->maximum(), dialog->strengthBar->value());
            // The warning is not cut: its label has the room the wrapped text needs.
            QApplication::processEvents();
            QLabel* warning = dialog->strengthLabel;
            EXPECT_GE(warning->height(), warning->heightForWidth(warning->width()));
            dialog->cancelButton->click();
        })});
    EXPECT_TRUE(inspected);
    EXPECT_EQ(seen, QStringList{kTitle});
    EXPECT_TRUE(opensWith(dir.tablePath(), kOld));
}

// Refused in the dialog, which stays open: a wrong current password (every box emptied),
// an empty new one, two that differ. Then the change, and from then on the file and the
// lock view take only the new one.
TEST_F(MasterPasswordChangeTest, RefusalsStayInTheDialogThenOnlyTheNewPasswordUnlocks) {
    start();
    const std::string before = bytesOf(dir.tablePath());
    const struct {
        const char* name;
        Typed typed;
        const char* says;
    } refused[] = {
        {"wrong current password", {QStringLiteral("違う"), kNew, kNew}, dbtext::kWrongPassword},
        {"empty new password", {kOld, QString(), QString()}, NewPasswordFields::kEmpty},
        {"repeated differently",
         {kOld, kNew, kNew + QStringLiteral("x")},
         NewPasswordFields::kMismatch},
    };
    QString last;
    const QStringList seen = changePassword(
        {editinput::on<ChangeMasterPasswordDialog>([&](ChangeMasterPasswordDialog* dialog) {
             for (const auto& r : refused) {
                 SCOPED_TRACE(r.name);
                 EXPECT_EQ(tryPasswords(dialog, r.typed), QString::fromUtf8(r.says));
                 EXPECT_TRUE(dialog->isVisible());
                 EXPECT_EQ(dialog->currentBox->text().isEmpty(),
                           r.says == std::string(dbtext::kWrongPassword));
                 EXPECT_EQ(dialog->repeatBox->text(), QString());
                 EXPECT_EQ(bytesOf(dir.tablePath()), before);
             }
             last = tryPasswords(dialog, {kOld, kNew, kNew});
         }),
         ModalAnswerer::pressOk()});
    EXPECT_EQ(last, QString());
    EXPECT_EQ(seen, (QStringList{kTitle, kChangedBox}));
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath(), kNew.toStdString()), kThree);
    EXPECT_FALSE(opensWith(dir.tablePath(), kOld));
    // The window goes on with the same table.
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_TRUE(item()->isEnabled());

    lock().lock();
    unlockWith(kOld);
    EXPECT_TRUE(lock().isLocked());
    EXPECT_EQ(view().errorLabel->text(), QString::fromUtf8(dbtext::kWrongPassword));
    unlockWith(kNew);
    EXPECT_FALSE(lock().isLocked());
    EXPECT_EQ(shownNames(), namesOf(kThree));
}

// While the keys are derived the dialog says so with its inputs off; ｷｬﾝｾﾙ, or a lock
// coming then, closes it at once, and the keys that arrive later change nothing.
TEST_F(MasterPasswordChangeTest, GivenUpWhileWorkingTheLateKeysChangeNothing) {
    const struct {
        const char* name;
        std::function<void(ChangeMasterPasswordDialog*)> giveUp;
        bool locked;
    } cases[] = {
        {"ｷｬﾝｾﾙ", [](auto* dialog) { dialog->cancelButton->click(); }, false},
        {"a lock", [this](auto*) { lock().requestLock(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        dir = TableDir();
        start();
        const std::string before = bytesOf(dir.tablePath());
        HeldSlowSteps held;
        bool working = false;
        const QStringList seen =
            changePassword({editinput::on<ChangeMasterPasswordDialog>([&](auto* dialog) {
                press(dialog, {kOld, kNew, kNew});
                working = dialog->working() && dialog->workingLine->isVisible() &&
                          !dialog->currentBox->isEnabled() && !dialog->passwordBox->isEnabled() &&
                          !dialog->repeatBox->isEnabled() && !dialog->okButton->isEnabled() &&
                          dialog->cancelButton->isEnabled();
                EXPECT_EQ(dialog->currentBox->text(), QString());
                c.giveUp(dialog);
            })});
        EXPECT_TRUE(working);
        EXPECT_EQ(seen, QStringList{kTitle});
        EXPECT_EQ(lock().isLocked(), c.locked);
        ASSERT_TRUE(held.finish());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(bytesOf(dir.tablePath()), before);
        if (c.locked) unlockWith(kOld);
        ASSERT_FALSE(lock().isLocked());
        EXPECT_TRUE(dir.table().table()->passwordFits(kOld.toStdString()));
        EXPECT_EQ(shownNames(), namesOf(kThree));
    }
}

// A save that fails is shown; the file, the key in memory and the window are as before.
TEST_F(MasterPasswordChangeTest, AFailedSaveIsShownAndTheOldPasswordStillWorks) {
    start();
    const std::string before = bytesOf(dir.tablePath());
    const QStringList seen = changePassword(
        {editinput::on<ChangeMasterPasswordDialog>([&](auto* dialog) {
             FileGrowthLimit limit(100);
             press(dialog, {kOld, kNew, kNew});
             HeldSlowSteps::letEventsThroughUntil([&] { return !dialog->working(); });
         }),
         ModalAnswerer::pressOk()});
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], kTitle);
    EXPECT_EQ(
        seen[1],
        ModalAnswerer::errorBox(QString::fromUtf8(
            TableFileSaveFailed(dir.tablePath(), "ファイルの大きさの上限を超えます").what())));
    EXPECT_EQ(bytesOf(dir.tablePath()), before);
    EXPECT_FALSE(opensWith(dir.tablePath(), kNew));
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_TRUE(dir.table().table()->passwordFits(kOld.toStdString()));
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_FALSE(lock().isLocked());

    lock().lock();
    unlockWith(kOld);
    EXPECT_FALSE(lock().isLocked());
}

}  // namespace
