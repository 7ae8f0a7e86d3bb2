// Opening a table file at start: first run, plain files of earlier versions, the master
// password, and the files that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "container/TableFileError.h"
#include "edit_input.h"
#include "store/DbError.h"
#include "store/InUseFile.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "support/gui/ModalAnswerer.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockDialog.h"
#include "unlock/UnlockFlow.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

namespace {

// Reads in binary so that comparisons are exact. A file that does not exist gives an empty string,
// which the cancel test below relies on for its missing table.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Types into the unlock dialog and presses OK; returns what the dialog says once the
// password has been tried on its thread.
QString tryPassword(QWidget* modal, const QString& password) {
    auto* dialog = qobject_cast<UnlockDialog*>(modal);
    // Returned as text and not asserted, so the caller's comparison fails with words that say
    // which dialog was missing.
    if (!dialog) return QStringLiteral("not the unlock dialog");
    dialog->passwordBox->setText(password);
    dialog->okButton->click();
    // The result comes back from another thread through this thread's event loop. Waiting without
    // letting events through would keep the dialog working for good.
    if (!HeldSlowSteps::letEventsThroughUntil([&] { return !dialog->working(); }))
        return QStringLiteral("still working");
    return dialog->errorLabel->text();
}

// The counterpart of tryPassword for choosing a password. An empty result means that the dialog
// had no complaint.
QString tryNewPassword(QWidget* modal, const QString& password, const QString& repeat) {
    auto* dialog = qobject_cast<NewPasswordDialog*>(modal);
    if (!dialog) return QStringLiteral("not the new password dialog");
    dialog->passwordBox->setText(password);
    dialog->repeatBox->setText(repeat);
    dialog->okButton->click();
    if (!HeldSlowSteps::letEventsThroughUntil([&] { return !dialog->working(); }))
        return QStringLiteral("still working");
    return dialog->errorLabel->text();
}

const QString kPassword = QString::fromUtf8(TableDir::kPassword);
using ModalAnswer = ModalAnswerer::Answer;

class UnlockFlowTest : public testing::Test {
  protected:
    // Worked out on each call, so it follows dir when a test replaces it with a new folder.
    std::string path() const { return dir.tablePath(); }
    QString qpath() const { return QString::fromStdString(path()); }
    // An encrypted table on disk, not unlocked, as the program finds it at start.
    void encryptedTable(const std::vector<Account>& rows) {
        dir.createTable(rows);
        dir.table().release();
    }
    // Runs the flow on the fixture's own table object, so a test can look at dir.table()
    // afterwards for what was opened or let go.
    UnlockFlow::Outcome run() { return UnlockFlow::run(dir.table(), nullptr, TableDir::cheap()); }

    TableDir dir;
};

TEST_F(UnlockFlowTest, AWrongPasswordIsSaidAndAskedAgainUntilTheRightOne) {
    encryptedTable({named("alpha")});
    QString shownPath, firstError, secondError;
    // The three tries happen inside one answer, as the dialog stays open after a wrong password. A
    // flow that opened a new dialog for each try would show more than one title in seen().
    ModalAnswerer answers({[&](QWidget* modal) {
        shownPath = qobject_cast<UnlockDialog*>(modal)->pathLabel->text();
        firstError = tryPassword(modal, QStringLiteral("wrong"));
        // An empty password gets the same message as a wrong one and is not treated as a cancel.
        secondError = tryPassword(modal, QString());
        tryPassword(modal, kPassword);
    }});
    const auto outcome = run();
    EXPECT_EQ(answers.seen(), QStringList{QStringLiteral("マスターパスワード")});
    EXPECT_EQ(shownPath, qpath());
    EXPECT_EQ(firstError, QString::fromUtf8(dbtext::kWrongPassword));
    EXPECT_EQ(secondError, QString::fromUtf8(dbtext::kWrongPassword));
    ASSERT_EQ(outcome, UnlockFlow::Outcome::Opened);
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_TRUE(dir.table().claimed());
    // An open table keeps its in-use file, so a second claim on the same path has to be refused.
    EXPECT_THROW(InUseFile::take(path()), TableInUse);
}

TEST_F(UnlockFlowTest, CancelTouchesNothingAndLetsTheFileGo) {
    encryptedTable({named("alpha")});
    const std::string before = bytesOf(path());
    ModalAnswerer answers({[](QWidget* modal) {
        // The wrong try comes first so that the cancel has to undo a start already made, not just
        // close an untouched dialog.
        tryPassword(modal, QStringLiteral("wrong"));
        qobject_cast<UnlockDialog*>(modal)->cancelButton->click();
    }});
    EXPECT_EQ(run(), UnlockFlow::Outcome::Cancelled);
    EXPECT_FALSE(dir.table().isOpen());
    EXPECT_FALSE(dir.table().claimed());
    EXPECT_EQ(bytesOf(path()), before);
    // Taking the in-use file works only if the flow has let it go. The claim made here is dropped
    // again at the end of the statement.
    EXPECT_TRUE(InUseFile::take(path()));
}

TEST_F(UnlockFlowTest, FirstRunAsksForANewPasswordTwiceAndCreatesTheTable) {
    QStringList errors;
    ModalAnswerer answers({[&](QWidget* modal) {
        // The three tries go through the same dialog: nothing typed, then two passwords that
        // differ in the last digit, then a matching pair. The first two must leave it open with
        // their own message.
        errors << tryNewPassword(modal, QString(), QString());
        errors << tryNewPassword(modal, QStringLiteral("草原を渡る風 7"),
                                 QStringLiteral("草原を渡る風 8"));
        errors << tryNewPassword(modal, QStringLiteral("草原を渡る風 7"),
                                 QStringLiteral("草原を渡る風 7"));
    }});
    const auto outcome = run();
    EXPECT_EQ(answers.seen(), QStringList{QStringLiteral("新しいマスターパスワード")});
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[0], QString::fromUtf8(NewPasswordDialog::kEmpty));
    EXPECT_EQ(errors[1], QString::fromUtf8(NewPasswordDialog::kMismatch));
    ASSERT_EQ(outcome, UnlockFlow::Outcome::Opened);
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_EQ(TableFile::probe(path()), TableFile::Kind::Encrypted);
    // Reading the file with the new password shows that the table was made with that password; a
    // new table has no rows.
    EXPECT_TRUE(TableDir::rowsAt(path(), "草原を渡る風 7").empty());
    EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UnlockFlowTest, FirstRunCancelledCreatesNothing) {
    ModalAnswerer answers({ModalAnswerer::reject()});
    EXPECT_EQ(run(), UnlockFlow::Outcome::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(path()));
    // Both places where an in-use file can lie are checked, since a cancelled first run must leave
    // no trace in either.
    EXPECT_FALSE(std::filesystem::exists(InUseFile::pathOf(path())));
    EXPECT_FALSE(std::filesystem::exists(InUseFile::besideTable(path())));
}

TEST_F(UnlockFlowTest, APlainTableIsEncryptedOnlyWhenTheUserSaysSo) {
    // The third field is a distinctive phrase that can be searched for in the raw bytes
    // afterwards.
    const std::vector<Account> rows = {{"銀行", "u", "秘密の合言葉", "", "", ""}};
    dir.createPlainTable(rows);
    const std::string before = bytesOf(path());
    {
        // Answering No ends the flow with the file unchanged, so the same plain file serves for
        // the second run. The block ends this answerer before the next one is set up.
        ModalAnswerer answers({ModalAnswerer::pressButton(QMessageBox::No)});
        EXPECT_EQ(run(), UnlockFlow::Outcome::Cancelled);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_TRUE(answers.seen()[0].contains(qpath())) << answers.seen()[0].toStdString();
        EXPECT_EQ(bytesOf(path()), before);
    }
    // Yes leads on to a second dialog for the new master password, so two answers are needed, in
    // this order.
    ModalAnswerer answers({ModalAnswerer::pressButton(QMessageBox::Yes), [](QWidget* modal) {
                               tryNewPassword(modal, QStringLiteral("a new master"),
                                              QStringLiteral("a new master"));
                           }});
    const auto outcome = run();
    EXPECT_EQ(answers.answered(), 2);
    ASSERT_EQ(outcome, UnlockFlow::Outcome::Opened);
    // The phrase stood readable in the plain file; after the conversion its UTF-8 bytes must not
    // occur anywhere in the table file.
    EXPECT_EQ(bytesOf(path()).find("秘密の合言葉"), std::string::npos);
    // Read back with the new password, the rows have to equal the originals: the conversion
    // changes the form of the file and not its contents.
    EXPECT_EQ(TableDir::rowsAt(path(), "a new master"), rows);
}

TEST_F(UnlockFlowTest, AFileThatCannotBeOpenedIsReportedByNameAndLeftAsItIs) {
    // The defaults fit the plain failure: one message box, no password asked, outcome Failed. A
    // case states only what differs.
    struct Case {
        const char* name;
        std::function<void(TableDir&)> make;
        const char* says;
        bool asksPassword = false;
        UnlockFlow::Outcome outcome = UnlockFlow::Outcome::Failed;
    };
    // Content that is no table is refused before any password is asked for. The table cut down to
    // 200 bytes is still recognised as encrypted, so it gets the password dialog and is refused
    // only afterwards. A table in use has an outcome of its own, which a caller can tell from a
    // failure.
    const std::vector<Case> cases = {
        {"not a table file",
         [](TableDir& d) { std::ofstream(d.tablePath(), std::ios::binary) << "just text"; },
         dbtext::kNotATableFile},
        {"damaged",
         [](TableDir& d) {
             d.createTable({named("x")});
             d.table().release();
             std::filesystem::resize_file(d.tablePath(), 200);
         },
         dbtext::kDamagedTableFile, true},
        {"held by another program",
         [](TableDir& d) {
             d.createTable();
             d.table().release();
         },
         "は別のプログラムで使用中です", false, UnlockFlow::Outcome::InUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the files of the last one out of the way.
        dir = TableDir();
        c.make(dir);
        const std::string before = bytesOf(path());
        std::unique_ptr<InUseFile> other;
        // Taken after make() has released the table, as the test's own hold would otherwise be in
        // the way. The claim lasts to the end of this pass, so it covers the whole run.
        if (std::string(c.name) == "held by another program") other = InUseFile::take(path());
        // The damaged file gets the dialog first; its password is right, its seal is not.
        std::vector<ModalAnswerer::Answer> steps;
        if (c.asksPassword) steps.push_back([](QWidget* m) { tryPassword(m, kPassword); });
        steps.push_back(ModalAnswerer::pressOk());
        ModalAnswerer answers(steps);
        EXPECT_EQ(run(), c.outcome);
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_FALSE(dir.table().claimed());
        ASSERT_FALSE(answers.seen().isEmpty());
        // The last box is the report; for the damaged file the password dialog comes before it in
        // seen().
        const QString box = answers.seen().back();
        EXPECT_TRUE(box.contains(qpath())) << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.says))) << box.toStdString();
        EXPECT_EQ(bytesOf(path()), before);
    }
}

TEST_F(UnlockFlowTest, AReadOnlyTableOpensWithAWarning) {
    encryptedTable({named("alpha")});
    ::chmod(path().c_str(), 0400);
    // Two answers: the password, then the warning that follows it.
    ModalAnswerer answers(
        {[](QWidget* modal) { tryPassword(modal, kPassword); }, ModalAnswerer::pressOk()});
    ASSERT_EQ(run(), UnlockFlow::Outcome::Opened);
    // The warning does not stop the opening: the outcome is Opened, and the table itself knows
    // that it is read-only.
    EXPECT_TRUE(dir.table().table()->readOnly());
    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_TRUE(answers.seen()[1].startsWith(QStringLiteral("警告|")))
        << answers.seen()[1].toStdString();
    EXPECT_TRUE(answers.seen()[1].contains(QStringLiteral("読み取り専用")));
}

// ｷｬﾝｾﾙ while the key is being made ends the dialog at once, however long the key
// takes; the key or table made after that is dropped when it arrives: nothing opens,
// the in-use file is let go and the folder is as it was.
TEST_F(UnlockFlowTest, CancelWhileTheKeyIsMadeEndsAtOnceAndTheLateResultIsDropped) {
    // One way of reaching the point where a key is made. make() sets up the file, and typePassword
    // only fills in the boxes; the shared answer below presses the buttons for all the cases.
    struct Case {
        const char* name;
        std::function<void(TableDir&)> make;
        std::vector<ModalAnswer> before;  // the dialogs answered before the password
        std::function<void(QWidget*)> typePassword;
    };
    const auto typeNew = [](QWidget* modal) {
        auto* dialog = qobject_cast<NewPasswordDialog*>(modal);
        ASSERT_TRUE(dialog);
        dialog->passwordBox->setText(QStringLiteral("長くて覚えやすい合言葉"));
        dialog->repeatBox->setText(QStringLiteral("長くて覚えやすい合言葉"));
    };
    // The three starts of the flow: an encrypted table asks for its password, a missing one for a
    // new password, and a plain one asks first whether to convert. The boxes are filled with
    // acceptable input, so that OK goes on to the slow step and not to an error message.
    const std::vector<Case> cases = {
        {"encrypted",
         [](TableDir& d) {
             d.createTable({named("alpha")});
             d.table().release();
         },
         {},
         [](QWidget* modal) {
             auto* dialog = qobject_cast<UnlockDialog*>(modal);
             ASSERT_TRUE(dialog);
             dialog->passwordBox->setText(kPassword);
         }},
        {"missing", [](TableDir&) {}, {}, typeNew},
        {"plain",
         [](TableDir& d) { d.createPlainTable({named("old")}); },
         {ModalAnswerer::pressButton(QMessageBox::Yes)},
         typeNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir = TableDir();
        c.make(dir);
        // Whether there was a file is noted apart from its bytes, since a missing and an empty
        // file both read as an empty string.
        const bool existed = std::filesystem::exists(path());
        const std::string before = existed ? bytesOf(path()) : std::string();
        // Has to be in place before OK is pressed, so that the key cannot be finished before the
        // dialog is examined and cancelled.
        HeldSlowSteps held;
        // What the dialog shows while it works, copied here because it has to be read between OK
        // and the cancel and is checked only after run() has returned.
        struct Seen {
            bool working = false;
            QString text;
            bool boxOff = false, okOff = false, cancelOn = false, emptied = false;
            bool stillWorkingAfterReturn = false;
        } seen;
        std::vector<ModalAnswer> answers = c.before;
        answers.push_back([&](QWidget* modal) {
            c.typePassword(modal);
            // The lookups go by widget type and not by a member of one dialog class, so the same
            // answer serves both kinds of dialog.
            auto* box = modal->findChild<QLineEdit*>();
            auto* line = modal->findChild<WorkingLine*>();
            ASSERT_TRUE(box && line);
            // The dialog's own two, not the conversion button inside the boxes' warning.
            const auto buttons = modal->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(buttons.size(), 2);
            buttons[0]->click();  // OK
            // Read straight after the click, while the worker is held. The box is expected to be
            // empty already: the password does not stay on view while the key is made.
            seen = {line->working(),
                    line->label->text(),
                    !box->isEnabled(),
                    !buttons[0]->isEnabled(),
                    buttons[1]->isEnabled(),
                    box->text().isEmpty(),
                    false};
            // An impatient Return while the key is made neither starts again nor cancels.
            QWidget* focus = modal->focusWidget();
            // The key goes to the widget that has the focus, as a real one would, or to the dialog
            // itself when none has it. OK has just been disabled, so the focus may have moved.
            editinput::pressKey(focus ? focus : modal, Qt::Key_Return);
            seen.stillWorkingAfterReturn = line->working() && modal->isVisible();
            buttons[1]->click();  // ｷｬﾝｾﾙ
        });
        ModalAnswerer answerer(answers);
        EXPECT_EQ(run(), UnlockFlow::Outcome::Cancelled);
        // The worker is still held: the dialog did not wait for it.
        EXPECT_EQ(SlowStep::threadsRunning(), 1);
        EXPECT_TRUE(seen.working);
        EXPECT_EQ(seen.text, QStringLiteral("鍵を作っています…"));
        EXPECT_TRUE(seen.boxOff);
        EXPECT_TRUE(seen.okOff);
        EXPECT_TRUE(seen.cancelOn);
        EXPECT_TRUE(seen.emptied);
        EXPECT_TRUE(seen.stillWorkingAfterReturn);

        // Lets the held worker end. The checks below belong after this, since only now could a
        // late result open the table or write a file.
        ASSERT_TRUE(held.finish());
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_FALSE(dir.table().claimed());
        EXPECT_EQ(std::filesystem::exists(path()), existed);
        // For the missing table both sides are empty; the check on existence above tells that
        // apart from an empty file left behind.
        EXPECT_EQ(bytesOf(path()), before);
        EXPECT_FALSE(std::filesystem::exists(InUseFile::pathOf(path())));
    }
}

}  // namespace
