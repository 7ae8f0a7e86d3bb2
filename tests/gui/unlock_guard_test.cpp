// One program per table file, the strength shown for a new password, and no core dumps.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProgressBar>
#include <QPushButton>

#include "store/DbError.h"
#include "store/InUseFile.h"
#include "support/TableFixture.h"
#include "unlock/CoreDumps.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/PasswordStrength.h"

namespace {

// Earlier versions held the same file through the toolkit's lock file, which locks it the
// same way: while one of them runs, this one stays away, and the other way round.
TEST(InUseFileTest, AnEarlierVersionHoldingTheFileKeepsThisOneAwayAndTheOtherWayRound) {
    TableDir dir;
    const QString lockPath = QString::fromStdString(InUseFile::pathOf(dir.tablePath()));
    {
        QLockFile earlier(lockPath);
        ASSERT_TRUE(earlier.tryLock(0));
        EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    }
    auto held = InUseFile::take(dir.tablePath());
    QLockFile earlier(lockPath);
    EXPECT_FALSE(earlier.tryLock(0));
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
