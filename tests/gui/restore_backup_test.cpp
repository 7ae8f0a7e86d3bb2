// ﾌｧｲﾙ > バックアップから戻す: the dialog lists the backups, unlocks one with its own
// master password and puts it back; a failed backup is told once after the command.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "edit_input.h"
#include "store/OpenTable.h"
#include "store/TableBackups.h"
#include "store/TableFile.h"
#include "support/FolderEntries.h"
#include "support/gui/AppFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "support/gui/ModalAnswerer.h"
#include "widgets/WorkingLine.h"

namespace {

using Answer = ModalAnswerer::Answer;

// The table gets this password only after both backups are copied, so it opens the table as it is
// now but neither backup; those open with TableDir::kPassword.
constexpr const char* kCurrentPassword = "いまのマスターパスワード";
// The time in a backup's name is what the dialog's first column shows: 20250101-120000 is listed
// as 2025/01/01 12:00:00. With newest first, kNewer is row 0 and kOlder row 1.
const char* const kOlder = "Passwd-20250101-120000.db";
const char* const kNewer = "Passwd-20250102-120000.db";

// Reads the whole file unchanged, so results can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next line can already read the file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Finds a child of the dialog by type and object name. EXPECT is used because ASSERT cannot stand
// in a function that returns a value; a miss is reported by name, and the caller still gets the
// null.
template <class T>
T* in(QWidget* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Chooses row, types password and unlocks; returns once the dialog has the answer.
void unlockRow(QWidget* dialog, int row, const char* password) {
    auto* list = in<QTreeWidget>(dialog, "BackupList");
    list->setCurrentItem(list->topLevelItem(row));
    in<QLineEdit>(dialog, "PasswordBox")->setText(QString::fromUtf8(password));
    in<QPushButton>(dialog, "UnlockButton")->click();
    // The click does not bring the answer at once, so events are let through until either sign of
    // it: a message in ErrorLabel for a refusal, or text in the row's third column, the account
    // count, for success.
    HeldSlowSteps::letEventsThroughUntil([&] {
        return !in<QLabel>(dialog, "ErrorLabel")->text().isEmpty() ||
               !list->topLevelItem(row)->text(2).isEmpty();
    });
}

// Two backups made under the first master password (one account, then two); the table
// has since gained a third account and a new master password.
class RestoreBackup : public AppFixture {
  protected:
    // The order makes the three states differ: the older copy holds "old", the newer "old" and
    // "b", and the table ends with "old", "b" and "c" under the new password. Copying after
    // changePassword would give a backup that the first password no longer opens.
    void SetUp() override {
        dir.createTable({named("old")});
        std::filesystem::create_directory(folder());
        writeFile(backup(kOlder), bytesOf(dir.tablePath()));
        dir.change([](sqlite3* db) {
            sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('b')", nullptr, nullptr,
                         nullptr);
        });
        writeFile(backup(kNewer), bytesOf(dir.tablePath()));
        dir.table().table()->changePassword(kCurrentPassword, TableDir::cheap());
        dir.change([](sqlite3* db) {
            sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('c')", nullptr, nullptr,
                         nullptr);
        });
        startWithoutTable();
    }
    std::string folder() const { return dir.dir() + "backups"; }
    std::string backup(const char* name) const { return folder() + "/" + name; }
};

TEST_F(RestoreBackup, ListsNewestFirstUnlocksAnOlderOneWithItsPasswordAndPutsItBack) {
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"b", "c", "old"}));
    QStringList times, counts;
    QString refused;
    bool restoreWasOff = false;
    bool workingShown = false;
    bool inputsOff = false;
    // Runs while the dialog is open inside trigger(). What it sees goes into the variables above,
    // to be checked once the command has returned.
    const Answer inDialog = [&](QWidget* dialog) {
        auto* list = in<QTreeWidget>(dialog, "BackupList");
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            times << list->topLevelItem(row)->text(0);
        // The table's password now is not the backup's. The key is made on a worker while
        // the dialog says so with its inputs off.
        {
            // Keeps the key from being finished until finish() is called, so the working line and
            // the disabled inputs can be seen in between. ErrorLabel is read only after that.
            HeldSlowSteps held;
            list->setCurrentItem(list->topLevelItem(1));
            in<QLineEdit>(dialog, "PasswordBox")->setText(QString::fromUtf8(kCurrentPassword));
            in<QPushButton>(dialog, "UnlockButton")->click();
            auto* working = dialog->findChild<WorkingLine*>();
            workingShown = working && working->isVisible();
            inputsOff = !in<QLineEdit>(dialog, "PasswordBox")->isEnabled() && !list->isEnabled() &&
                        !in<QPushButton>(dialog, "RestoreButton")->isEnabled();
            EXPECT_TRUE(held.finish());
        }
        refused = in<QLabel>(dialog, "ErrorLabel")->text();
        restoreWasOff = !in<QPushButton>(dialog, "RestoreButton")->isEnabled();
        unlockRow(dialog, 1, TableDir::kPassword);
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            counts << list->topLevelItem(row)->text(2);
        // The click is queued instead of made here because it leads to the confirming question.
        // This answer returns first, and the question then goes to the next answer in the list,
        // which presses Yes.
        QTimer::singleShot(0, in<QPushButton>(dialog, "RestoreButton"), &QPushButton::click);
    };
    ModalAnswerer answers({inDialog, ModalAnswerer::pressButton(QMessageBox::Yes)});
    part<QAction>(*form, "RestoreBackup")->trigger();

    EXPECT_EQ(times, (QStringList{"2025/01/02 12:00:00", "2025/01/01 12:00:00"}));
    EXPECT_EQ(refused, QStringLiteral("マスターパスワードが違います"));
    EXPECT_TRUE(restoreWasOff);
    EXPECT_TRUE(workingShown);
    EXPECT_TRUE(inputsOff);
    // Only row 1 was unlocked, so only it has a count: one account, "old". Row 0 stays empty.
    EXPECT_EQ(counts, (QStringList{QString(), QStringLiteral("1 件")}));
    // An assertion, since the next line reads the second entry of seen().
    ASSERT_EQ(answers.answered(), 2);
    EXPECT_TRUE(answers.seen().at(1).startsWith(QStringLiteral("バックアップから戻す|")));

    // The grid shows the restored table, which is the backup's under its password.
    EXPECT_EQ(shownNames(), std::vector<std::string>{"old"});
    EXPECT_EQ(namesOf(TableDir::rowsAt(dir.tablePath(), TableDir::kPassword)),
              std::vector<std::string>{"old"});
    EXPECT_TRUE(form->openTable().isOpen());
    // The replaced table is kept beside the two, as it was.
    const auto entries = TableBackups(dir.tablePath()).list();
    // The two copies from SetUp and the table just replaced. The newest comes first, so entries[0]
    // is the replaced one; it still opens with the password it had and holds all three accounts.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(namesOf(TableDir::rowsAt(entries[0].path, kCurrentPassword)),
              (std::vector<std::string>{"b", "c", "old"}));
    // Writes go on in the restored table.
    editinput::clickRow(grid(), 0);
    // Deletes "old", the only account left, so the file must then hold no rows.
    part<QPushButton>(*form, "Re_delete")->click();
    EXPECT_EQ(dir.rows(), std::vector<Account>{});
}

// Refused in the dialog, which stays open; nothing is changed.
TEST_F(RestoreBackup, AWrongPasswordOrADamagedBackupIsRefusedInTheDialog) {
    const struct {
        const char* what;
        bool damage;
        const char* password;
        QString shown;
    } cases[] = {
        {"a wrong password", false, "違うパスワード",
         QStringLiteral("マスターパスワードが違います")},
        {"a damaged backup", true, TableDir::kPassword,
         QStringLiteral("このバックアップは壊れているか、改ざんされています")},
    };
    // The order of the cases matters: the damage is written to the backup file and stays there, so
    // the case that needs a sound backup runs first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.damage) {
            std::string bytes = bytesOf(backup(kNewer));
            // Flips one bit 20 bytes before the end and leaves the size as it was. This case gives
            // the right password, so the refusal comes from the damage alone.
            bytes[bytes.size() - 20] ^= 0x01;
            writeFile(backup(kNewer), bytes);
        }
        // Taken after the damage is written, so the comparisons below cover only what the dialog
        // does.
        const auto before = folderEntries(folder());
        const std::string table = bytesOf(dir.tablePath());
        QString shown;
        // Starts as the opposite of what is expected, so the test fails if the answer never runs.
        bool restoreOn = true;
        const Answer inDialog = [&](QWidget* dialog) {
            unlockRow(dialog, 0, c.password);
            shown = in<QLabel>(dialog, "ErrorLabel")->text();
            restoreOn = in<QPushButton>(dialog, "RestoreButton")->isEnabled();
            in<QPushButton>(dialog, "CloseButton")->click();
        };
        ModalAnswerer answers({inDialog});
        part<QAction>(*form, "RestoreBackup")->trigger();
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(restoreOn);
        EXPECT_EQ(answers.answered(), 1);
        EXPECT_EQ(folderEntries(folder()), before);
        EXPECT_EQ(bytesOf(dir.tablePath()), table);
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"b", "c", "old"}));
    }
}

// A backup that cannot be made stops no command: the change is saved, and the user is
// told once, after the command, with the folder and the reason.
TEST_F(RestoreBackup, ABackupsFolderThatIsAFileIsSaidSoAndNothingCanBeRestored) {
    // Moves the real folder away to free its name for the plain file written next.
    std::filesystem::rename(folder(), dir.dir() + "aside");
    writeFile(folder(), "not a folder");
    QString shown;
    // No list can have -1 rows, so the check for 0 also proves that the answer ran.
    int listed = -1;
    bool restoreOn = true;
    const Answer inDialog = [&](QWidget* dialog) {
        // The message is read without any unlock: it is there as soon as the dialog is open.
        shown = in<QLabel>(dialog, "ErrorLabel")->text();
        listed = in<QTreeWidget>(dialog, "BackupList")->topLevelItemCount();
        restoreOn = in<QPushButton>(dialog, "RestoreButton")->isEnabled();
        in<QPushButton>(dialog, "CloseButton")->click();
    };
    ModalAnswerer answers({inDialog});
    part<QAction>(*form, "RestoreBackup")->trigger();
    EXPECT_EQ(shown, QStringLiteral("バックアップフォルダー ") + QString::fromStdString(folder()) +
                         QStringLiteral(" を読めません: フォルダーではありません"));
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(restoreOn);
}

// Adds no SetUp, because the test has to damage the table file before the window starts.
class RestoreOverADamagedTable : public AppFixture {};

// The table file no longer opens, so the window starts empty: a backup puts it right,
// and the damaged file is kept.
TEST_F(RestoreOverADamagedTable, TheWindowShowsTheRestoredTable) {
    dir.createTable({named("a"), named("b")});
    std::filesystem::create_directory(dir.dir() + "backups");
    const std::string backupPath = dir.dir() + "backups/" + kOlder;
    // The good copy is taken before the damage and while the first password is in force, so that
    // password unlocks it below.
    writeFile(backupPath, bytesOf(dir.tablePath()));
    dir.table().close();
    std::string damaged = bytesOf(dir.tablePath());
    damaged[damaged.size() - 20] ^= 0x01;
    writeFile(dir.tablePath(), damaged);
    startWithoutTable();
    // Shows that the damage really kept the table from opening; otherwise the accounts seen at the
    // end could be the ones loaded at the start.
    ASSERT_FALSE(form->openTable().isOpen());
    ASSERT_TRUE(shownNames().empty());

    const Answer inDialog = [](QWidget* dialog) {
        unlockRow(dialog, 0, TableDir::kPassword);
        QTimer::singleShot(0, in<QPushButton>(dialog, "RestoreButton"), &QPushButton::click);
    };
    ModalAnswerer answers({inDialog, ModalAnswerer::pressButton(QMessageBox::Yes)});
    part<QAction>(*form, "RestoreBackup")->trigger();

    EXPECT_EQ(answers.answered(), 2);
    EXPECT_TRUE(form->openTable().isOpen());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"a", "b"}));
    // The copy made above and the damaged file that was replaced, newest first. The damaged one is
    // compared by its bytes, as it can no longer be opened to list its accounts.
    const auto entries = TableBackups(dir.tablePath()).list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(bytesOf(entries[0].path), damaged);
}

// The test prepares the table and the blocked folder itself before it starts the window.
class BackupProblem : public AppFixture {};

TEST_F(BackupProblem, IsToldOnceAfterTheCommandAndTheChangeIsSaved) {
    dir.createTable({named("a"), named("b"), named("c")});
    dir.table().close();
    dir.table().unlock(TableDir::kPassword);  // a file read, which the first save keeps
    // A plain file under the folder's name makes every attempt to create the folder fail.
    writeFile(dir.dir() + "backups", "not a folder");
    startWithoutTable();
    const QString told = QStringLiteral("警告|バックアップフォルダー ") +
                         QString::fromStdString(dir.dir() + "backups") +
                         QStringLiteral(
                             " にバックアップを作れません: 同じ名前のファイルがあり、"
                             "フォルダーを作れません\n変更はバックアップなしで保存"
                             "されます。");
    // Both deletions meet the same problem, but only the first may show the warning: "a" expects
    // one message, "b" none.
    const struct {
        const char* deleted;
        QStringList seen;
    } steps[] = {{"a", {told}}, {"b", {}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.deleted);
        // Row 0 is "a" in the first pass and, once that is gone, "b" in the second.
        editinput::clickRow(grid(), 0);
        // Made anew in each pass, so seen() holds only that deletion's messages. In the second
        // pass the OK answer is left unused.
        ModalAnswerer answers({ModalAnswerer::pressOk()});
        part<QPushButton>(*form, "Re_delete")->click();
        EXPECT_EQ(answers.seen(), step.seen);
    }
    // Both deletions reached the file although no backup could be made.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"c"});
}

}  // namespace
