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
#include <memory>
#include <string>
#include <string_view>

#include "edit_input.h"
#include "lockscreen/LockView.h"
#include "store/DbError.h"
#include "store/InUseFile.h"
#include "support/TableFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "unlock/CoreDumps.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/PasswordStrength.h"
#include "widgets/PasswordCopies.h"

namespace {

// Earlier versions held Passwd.db.lock beside the table through the toolkit's lock file,
// which locks it the same way: while one of them runs, this one stays away. This one
// makes nothing there for them to see.
TEST(InUseFileTest, AnEarlierVersionHoldingTheFileBesideTheTableKeepsThisOneAway) {
    TableDir dir;
    const QString besidePath = QString::fromStdString(InUseFile::besideTable(dir.tablePath()));
    {
        QLockFile earlier(besidePath);
        ASSERT_TRUE(earlier.tryLock(0));
        EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    }
    auto held = InUseFile::take(dir.tablePath());
    EXPECT_FALSE(QFile::exists(besidePath));
}

TEST(PasswordStrengthTest, WeakPasswordsAreWarnedAboutAndStillAccepted) {
    // Sees the password on the worker thread; handed over on the window's.
    auto given = std::make_shared<std::string>();
    NewPasswordDialog dialog(QStringLiteral("/x/Passwd.db"), QStringLiteral("explanation"),
                             [given](std::string_view password) -> NewPasswordDialog::Finish {
                                 *given = std::string(password);
                                 return [] {};
                             });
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
    ASSERT_TRUE(HeldSlowSteps::letEventsThroughUntil([&] { return !dialog.working(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(*given, "password");
    EXPECT_TRUE(dialog.passwordBox->text().isEmpty());
    EXPECT_TRUE(dialog.repeatBox->text().isEmpty());
}

// Taking the typed password, or dropping it, leaves nothing in the box to get it back:
// not its text, not its undo history; what is taken is the UTF-8 of what was typed.
TEST(PasswordCopiesTest, TakingOrDroppingThePasswordEmptiesTheBoxAndItsUndoHistory) {
    const auto text = [](const SecureBuffer& b) {
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    };
    LockView view;
    QLineEdit own;
    const struct {
        const char* name;
        QLineEdit* box;
        std::function<std::string()> take;
        const char* taken;
    } cases[] = {
        {"a dialog's box", &own, [&] { return text(passwordcopies::take(own)); }, "ab合言葉"},
        {"the lock view", view.passwordBox, [&] { return text(view.takePassword()); }, "ab合言葉"},
        {"a box given up", &own,
         [&] {
             passwordcopies::discard(own);
             return std::string();
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit& box = *c.box;
        box.setEchoMode(QLineEdit::Normal);  // a password box refuses to undo anyway
        box.setText(QString());
        editinput::typeKeys(&box, QStringLiteral("ab"));
        editinput::commitText(&box, QStringLiteral("合言葉"));
        ASSERT_EQ(box.text(), QStringLiteral("ab合言葉"));
        ASSERT_TRUE(box.isUndoAvailable());
        EXPECT_EQ(c.take(), c.taken);
        EXPECT_TRUE(box.text().isEmpty());
        EXPECT_FALSE(box.isUndoAvailable());
        box.undo();
        EXPECT_TRUE(box.text().isEmpty());
    }
}

TEST(CoreDumpsTest, TheProcessCannotBeDumped) {
    disableCoreDumps();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    EXPECT_EQ(core.rlim_cur, 0u);
}

}  // namespace
