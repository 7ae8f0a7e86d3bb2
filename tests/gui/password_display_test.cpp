// Passwords are hidden on screen and in ClipBD, shown on request, remembered across
// runs; the forms' password box hides what is typed and can be filled by the generator.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "clip/ClipboardGuard.h"
#include "dbctrl/DBGrid.h"
#include "edit/AddAccountDialog.h"
#include "edit/PasswordGeneratorDialog.h"
#include "edit_input.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

using editinput::later;
using editinput::on;

// One row with a password and one without, as the two are displayed differently.
const std::vector<Account> kRows = {{"alpha", "a", "secret-a", "", "", ""},
                                    {"beta", "b", "", "", "", ""}};

class PasswordDisplay : public AppFixture {
  protected:
    // Reads what the grid's model offers for display, not the stored value. Column 2 is the
    // password, the third field of a row in kRows.
    QString shown(int row) const {
        return grid()->model()->index(row, 2).data(Qt::DisplayRole).toString();
    }
};

TEST_F(PasswordDisplay, HiddenAsDotsUntilShownAndCopiedAsTheyAre) {
    start(kRows);
    ASSERT_FALSE(part<QAction>(*form, "ShowPasswords")->isChecked());
    // Six dots stand for the eight characters of "secret-a", so the dots do not give away the
    // length.
    EXPECT_EQ(shown(0), QStringLiteral("●●●●●●"));
    EXPECT_EQ(shown(1), QString());  // nothing to hide
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        part<QAction>(*form, "ShowPasswords")->setChecked(visible);
        EXPECT_EQ(shown(0), visible ? QStringLiteral("secret-a") : QStringLiteral("●●●●●●"));
        editinput::clickRow(grid(), 0);
        part<QAction>(*form, "Pass")->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("secret-a"));
        // The index decides which field a click on a row copies: 2 gives the password here, 1
        // gives "a" in a later test.
        part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(2);
        editinput::clickRow(grid(), 0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("secret-a"));
        // Stays dotted in both rounds, even while the grid shows the password in plain text.
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("●●●●●●"));
    }
}

TEST_F(PasswordDisplay, TheChoiceSurvivesARestart) {
    start(kRows);
    part<QAction>(*form, "ShowPasswords")->setChecked(true);
    form->close();
    // Ends the first run in the middle of the test. The framework calls TearDown once more after
    // the test, so it has to bear a second call.
    TearDown();
    // The next run asks for the master password again.
    dir.table().unlock(TableDir::kPassword);
    // Despite the name, the rows are there afterwards, because the table was unlocked just before.
    startWithoutTable();
    EXPECT_TRUE(part<QAction>(*form, "ShowPasswords")->isChecked());
    EXPECT_EQ(shown(0), QStringLiteral("secret-a"));
}

TEST_F(PasswordDisplay, TheClipboardDisplayEmptiesWhenTheCopyIsCleared) {
    start(kRows);
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(1);
    editinput::clickRow(grid(), 0);
    // Has to hold first: if the display had never been filled, finding it empty below would prove
    // nothing.
    ASSERT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("a"));
    // The guard is called directly, not through the window, so the display can only empty by
    // following the guard.
    EXPECT_TRUE(form->clipboardGuard().clearIfOurs());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QString());
}

TEST_F(PasswordDisplay, TheFormsHideThePasswordAndTheGeneratorFillsIt) {
    start({});
    QString generated;
    // Answers are used in the order the dialogs come to the front: the form, the generator over
    // it, then the same form again.
    ModalAnswerer answers({
        on<AddAccountDialog>([](AddAccountDialog* f) {
            // 表示 is tested with the box's other tools (password_box_test).
            EXPECT_EQ(f->Passwd->echoMode(), QLineEdit::Password);
            f->SoftName->setFocus();
            f->SoftName->insert(QStringLiteral("gamma"));
            auto* generate = f->findChild<QToolButton*>("GenPass");
            ASSERT_NE(generate, nullptr);
            // The click returns only when the generator closes. Put off until this answer is done,
            // it leaves the next answer free to deal with the generator.
            later([generate] { generate->click(); });
        }),
        on<PasswordGeneratorDialog>([&](PasswordGeneratorDialog* g) {
            generated = g->Preview->text();
            later([g] { g->Ok->click(); });
        }),
        on<AddAccountDialog>([&](AddAccountDialog* f) {
            // The form is on top again a moment before the generator's exec() returns
            // and the box is filled: wait for the text, then store.
            auto* poll = new QTimer(f);
            // With the form as context, the connection ends when the form is destroyed. The timer
            // stops before Toroku is clicked, so a further tick cannot store the row again.
            QObject::connect(poll, &QTimer::timeout, f, [&generated, f, poll] {
                if (f->Passwd->text().isEmpty()) return;
                poll->stop();
                EXPECT_EQ(f->Passwd->text(), generated);
                f->Toroku->click();
            });
            poll->start(10);
        }),
    });
    part<QPushButton>(*form, "Tuika")->click();
    EXPECT_EQ(answers.answered(), 3) << answers.seen().join(", ").toStdString();
    ASSERT_EQ(generated.size(), 20);
    // The table started empty, so this also shows that exactly one row was added, with the
    // generated text as its password.
    EXPECT_EQ(dir.rows(),
              (std::vector<Account>{{"gamma", "", generated.toStdString(), "", "", ""}}));
}

}  // namespace
