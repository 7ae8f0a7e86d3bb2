// One program per table file, the strength shown for a new password, and no core dumps.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "store/DbError.h"
#include "support/TableFixture.h"
#include "unlock/CoreDumps.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/PasswordStrength.h"
#include "unlock/TableLock.h"

namespace {

TEST(TableLockTest, ASecondHolderIsToldTheFileIsInUseUntilTheFirstLetsGo) {
    TableDir dir;
    const QString path = QString::fromStdString(dir.tablePath());
    auto first = TableLock::take(path);
    try {
        TableLock::take(path);
        FAIL() << "locked twice";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "テーブルファイル " + dir.tablePath() + " は別のプログラムで使用中です");
    }
    first.reset();
    EXPECT_FALSE(QFile::exists(TableLock::lockPathOf(path)));
    EXPECT_TRUE(TableLock::take(path));
}

TEST(TableLockTest, TheLockOfAProgramThatDiedIsTakenOver) {
    TableDir dir;
    const QString path = QString::fromStdString(dir.tablePath());
    const pid_t child = fork();
    if (child == 0) {
        // Takes the lock and dies without letting it go.
        QLockFile lock(TableLock::lockPathOf(path));
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(TableLock::lockPathOf(path)));
    EXPECT_TRUE(TableLock::take(path));
}

TEST(PasswordStrengthTest, WeakPasswordsAreWarnedAboutAndStillAccepted) {
    NewPasswordDialog dialog(QStringLiteral("/x/Passwd.db"), QStringLiteral("explanation"));
    const QString warning = QString::fromUtf8(NewPasswordDialog::kWeak);
    const struct {
        const char* password;
        bool warned;
    } cases[] = {{"password", true},
                 {"123456", true},
                 {"tanaka1985", true},
                 {"Vq7#kz!2Lm9$wPx4", false},
                 {"correct horse battery staple 水曜日", false}};
    for (const auto& c : cases) {
        dialog.passwordBox->setText(QString::fromUtf8(c.password));
        EXPECT_EQ(dialog.strengthLabel->text().contains(warning), c.warned) << c.password;
        EXPECT_EQ(dialog.strengthBar->value(),
                  PasswordStrength::of(QString::fromUtf8(c.password)).score);
        EXPECT_EQ(dialog.strengthBar->value() < PasswordStrength::kWarnBelow, c.warned)
            << c.password;
    }
    dialog.passwordBox->clear();
    EXPECT_TRUE(dialog.strengthLabel->text().isEmpty());

    dialog.passwordBox->setText(QStringLiteral("password"));
    dialog.repeatBox->setText(QStringLiteral("password"));
    dialog.okButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassword(), "password");
    EXPECT_TRUE(dialog.passwordBox->text().isEmpty());
}

TEST(CoreDumpsTest, TheProcessCannotBeDumped) {
    disableCoreDumps();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    EXPECT_EQ(core.rlim_cur, 0u);
}

}  // namespace
