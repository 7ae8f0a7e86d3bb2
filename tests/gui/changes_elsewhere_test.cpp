// Another machine's changes reach the window: a file a sync tool brought in is merged once
// the program is idle, a conflict copy is offered and put away, a new master password set
// elsewhere is asked for; each merge is said once and the list keeps its account.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/ChangesElsewhere.h"
#include "edit_input.h"
#include "store/TableBackups.h"
#include "store/TableFile.h"
#include "support/gui/AppFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "support/gui/ModalAnswerer.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"

namespace fs = std::filesystem;

namespace {

using Answer = ModalAnswerer::Answer;

// What the answerer records for the merge's message.
QString merged(int added, int changed, int removed) {
    return errordisplay::applicationTitle() + QStringLiteral("|") +
           QString::fromUtf8(ChangesElsewhere::kMerged).arg(added).arg(changed).arg(removed);
}

class ChangesElsewhereTest : public AppFixture {
  protected:
    void SetUp() override {
        start({named("alpha"), named("beta"), named("gamma")});
        other = (fs::path(dir.dir()) / "other.db").string();
        fs::copy_file(dir.tablePath(), other);
    }
    // The other machine writes its copy.
    void writeOther(const std::string& sql, const char* password = TableDir::kPassword) {
        auto t = TableFile::unlock(other, password);
        t->writeTransaction([&] {
            ASSERT_EQ(sqlite3_exec(t->handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        });
    }
    // The sync tool puts the other copy in place of the window's file, as its own new file.
    void carryOther(const std::string& to) const {
        fs::copy_file(other, to + ".tmp");
        fs::rename(to + ".tmp", to);
    }
    std::string other;
};

TEST_F(ChangesElsewhereTest, AFileBroughtInIsMergedOnceIdleAndTheCurrentAccountStays) {
    editinput::clickRow(grid(), 1);  // beta
    writeOther("INSERT INTO Passwd (ソフトウェア名) VALUES ('aardvark')");
    form->changesElsewhere().setSettleMs(20);
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    carryOther(dir.tablePath());
    // Only the folder watcher tells the window.
    EXPECT_TRUE(HeldSlowSteps::letEventsThroughUntil([&] { return answers.answered() == 1; }));
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen().at(0), merged(1, 0, 0));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"aardvark", "alpha", "beta", "gamma"}));
    EXPECT_EQ(module->All.recNo(), 2);
    // Nothing of this table was missing from the file: it is not written again.
    EXPECT_EQ(namesOf(dir.rows()), shownNames());
}

TEST_F(ChangesElsewhereTest, ACommandWhoseSaveMergedTheFileSaysSo) {
    writeOther("DELETE FROM Passwd WHERE ソフトウェア名 = 'gamma'");
    carryOther(dir.tablePath());
    editinput::clickRow(grid(), 0);
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    part<QPushButton>(*form, "Re_delete")->click();
    ASSERT_EQ(answers.seen(), QStringList{merged(0, 0, 1)});
    EXPECT_EQ(shownNames(), std::vector<std::string>{"beta"});
    EXPECT_EQ(namesOf(dir.rows()), std::vector<std::string>{"beta"});
}

TEST_F(ChangesElsewhereTest, AConflictCopyIsOfferedMergedAndMovedIntoTheBackups) {
    writeOther("UPDATE Passwd SET ユーザーID = 'changed there' WHERE ソフトウェア名 = 'beta'");
    const std::string copy = dir.dir() + "Passwd.sync-conflict-20261215-101500-ABCDEF1.db";
    carryOther(copy);
    {
        ModalAnswerer answers(
            {ModalAnswerer::pressButton(QMessageBox::Yes), ModalAnswerer::pressOk()});
        form->changesElsewhere().checkNow();
        ASSERT_EQ(answers.answered(), 2);
        EXPECT_TRUE(answers.seen().at(0).contains(QString::fromStdString(copy)));
        EXPECT_EQ(answers.seen().at(1), merged(0, 1, 0));
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(TableBackups::folderOf(dir.tablePath()) +
                           "/Passwd.sync-conflict-20261215-101500-ABCDEF1.db"));
    EXPECT_EQ(dir.rows().at(1)[1], "changed there");

    // A copy declined is not offered again this run.
    carryOther(dir.dir() + "Passwd (conflicted copy 2026-12-15).db");
    ModalAnswerer declined({ModalAnswerer::pressButton(QMessageBox::No)});
    form->changesElsewhere().checkNow();
    form->changesElsewhere().checkNow();
    EXPECT_EQ(declined.answered(), 1);
}

TEST_F(ChangesElsewhereTest, ANewMasterPasswordSetElsewhereIsAskedForAndKept) {
    {
        auto t = TableFile::unlock(other, TableDir::kPassword);
        t->changePassword("向こうのパスワード", TableDir::cheap());
    }
    writeOther("INSERT INTO Passwd (ソフトウェア名) VALUES ('delta')", "向こうのパスワード");
    carryOther(dir.tablePath());
    const Answer typePassword = [](QWidget* dialog) {
        auto* unlock = qobject_cast<UnlockDialog*>(dialog);
        ASSERT_NE(unlock, nullptr);
        unlock->passwordBox->setText(QStringLiteral("向こうのパスワード"));
        QTimer::singleShot(0, unlock->okButton, &QPushButton::click);
    };
    ModalAnswerer answers(
        {ModalAnswerer::pressButton(QMessageBox::Yes), typePassword, ModalAnswerer::pressOk()});
    form->changesElsewhere().checkNow();
    ASSERT_EQ(answers.answered(), 3);
    EXPECT_EQ(answers.seen().at(2), merged(1, 0, 0));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
    EXPECT_TRUE(form->openTable().table()->passwordFits("向こうのパスワード"));
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath(), "向こうのパスワード").size(), 4u);
}

}  // namespace
