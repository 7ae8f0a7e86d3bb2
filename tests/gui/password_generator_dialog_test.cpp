/*
 * Sets the controls of the password generator dialog directly and reads the password back after
 * each step. The text is random, so the tests judge its length, its characters and whether it
 * changed, not a fixed value. Most of them build the dialog themselves and never show it. The last
 * goes through the static ask(), where ModalAnswerer plays the user, and follows the caller's
 * PasswordRules into the dialog and, on Ok only, back out.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>
#include <functional>

#include "clip/ClipboardGuard.h"
#include "edit/PasswordGeneratorDialog.h"
#include "support/gui/ModalAnswerer.h"

namespace {

QString classChars(PasswordGenerator::CharClass c, bool avoid = false) {
    return QString::fromStdString(PasswordGenerator::alphabet(c, avoid));
}

// An empty text passes, so the digits case below checks the length as well.
bool onlyFrom(const QString& text, const QString& chars) {
    for (const QChar c : text)
        if (!chars.contains(c)) return false;
    return true;
}

TEST(PasswordGeneratorDialogTest, OpensWithTheDefaultsAndAFreshPassword) {
    PasswordGeneratorDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("パスワードの生成"));
    EXPECT_EQ(dialog.Length->minimum(), 8);
    EXPECT_EQ(dialog.Length->maximum(), 64);
    EXPECT_EQ(dialog.Length->value(), 20);
    for (QCheckBox* box : {dialog.Upper, dialog.Lower, dialog.Digits, dialog.Symbols})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(dialog.AvoidLookAlikes->isChecked());
    // The constructor has already drawn a password; nothing was shown or clicked before this.
    EXPECT_EQ(dialog.password().size(), 20);
    EXPECT_TRUE(dialog.Preview->isReadOnly());
    EXPECT_TRUE(dialog.Ok->isEnabled());
    EXPECT_EQ(dialog.Cancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

// One case: apply alters a dialog that is at its defaults, and holds judges the password drawn
// after that.
struct Change {
    const char* what;
    std::function<void(PasswordGeneratorDialog&)> apply;
    std::function<bool(const QString&)> holds;
};

TEST(PasswordGeneratorDialogTest, EveryChangeRedrawsThePreviewByTheNewRules) {
    const QString digits = classChars(PasswordGenerator::Digits);
    // The spin box limits what it is given: 100 becomes its maximum of 64, so that is the length
    // expected. The look-alike characters are spelled out here instead of being taken from
    // alphabet(), which makes the check independent of the generator's own list.
    const Change changes[] = {
        {"shortest", [](auto& d) { d.Length->setValue(8); },
         [](const QString& p) { return p.size() == 8; }},
        {"past the longest", [](auto& d) { d.Length->setValue(100); },
         [](const QString& p) { return p.size() == 64; }},
        {"digits only",
         [](auto& d) {
             d.Upper->setChecked(false);
             d.Lower->setChecked(false);
             d.Symbols->setChecked(false);
         },
         [digits](const QString& p) { return p.size() == 20 && onlyFrom(p, digits); }},
        {"no look-alikes", [](auto& d) { d.AvoidLookAlikes->setChecked(true); },
         [](const QString& p) {
             for (const QChar c : QStringLiteral("Il1O0o|"))
                 if (p.contains(c)) return false;
             return true;
         }},
    };
    for (const Change& change : changes) {
        // Many dialogs, so that a rule broken now and then is seen.
        for (int round = 0; round < 50; ++round) {
            // A new dialog each round brings the defaults back, so one case cannot affect the
            // next: "digits only" can still count on 20 characters after "past the longest".
            PasswordGeneratorDialog dialog(nullptr);
            const QString before = dialog.password();
            change.apply(dialog);
            EXPECT_NE(dialog.password(), before) << change.what;
            // An ASSERT, so a broken rule ends the test at once instead of being reported up to 50
            // times.
            ASSERT_TRUE(change.holds(dialog.password()))
                << change.what << ": " << dialog.password().toStdString();
        }
    }
}

TEST(PasswordGeneratorDialogTest, RegenerateGivesANewPassword) {
    PasswordGeneratorDialog dialog(nullptr);
    // A set drops duplicates: the first password and 20 clicks make 21 entries only if no password
    // came twice.
    QSet<QString> seen{dialog.password()};
    for (int i = 0; i < 20; ++i) {
        dialog.Regenerate->click();
        seen.insert(dialog.password());
    }
    EXPECT_EQ(seen.size(), 21);
}

TEST(PasswordGeneratorDialogTest, WithoutAnyKindOfCharacterNothingCanBeTaken) {
    PasswordGeneratorDialog dialog(nullptr);
    for (QCheckBox* box : {dialog.Upper, dialog.Lower, dialog.Digits, dialog.Symbols})
        box->setChecked(false);
    // With no characters to draw from, the preview empties instead of keeping the last password,
    // and Ok and Regenerate go off with it.
    EXPECT_TRUE(dialog.password().isEmpty());
    EXPECT_FALSE(dialog.Ok->isEnabled());
    EXPECT_FALSE(dialog.Regenerate->isEnabled());
    // One kind is enough to bring the dialog back, and ticking it draws a password without a click
    // on Regenerate.
    dialog.Symbols->setChecked(true);
    EXPECT_TRUE(dialog.Ok->isEnabled());
    EXPECT_TRUE(onlyFrom(dialog.password(), classChars(PasswordGenerator::Symbols)));
}

TEST(PasswordGeneratorDialogTest, AskGivesThePasswordShownOnOkAndNothingOnCancel) {
    QString shown;
    ClipboardGuard guard;
    PasswordRules rules;
    // Both differ from the defaults of 20 and ticked, so the checks in the answer show that the
    // dialog took its start from these rules.
    rules.length = 12;
    rules.symbols = false;
    {
        ModalAnswerer answers({[&](QWidget* modal) {
            auto* dialog = qobject_cast<PasswordGeneratorDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->Length->value(), 12);
            EXPECT_FALSE(dialog->Symbols->isChecked());
            dialog->Length->setValue(30);
            // Read after the length is set, since that change replaces the password.
            shown = dialog->password();
            dialog->Ok->click();
        }});
        const QString got = PasswordGeneratorDialog::ask(nullptr, guard, &rules);
        EXPECT_EQ(answers.answered(), 1);
        EXPECT_EQ(got, shown);
        EXPECT_EQ(got.size(), 30);
        // Ok wrote the new length over the 12 that was passed in.
        EXPECT_EQ(rules.length, 30);
    }
    // The button and closing the window must count alike as a cancel.
    const std::function<void(PasswordGeneratorDialog*)> cancels[] = {
        [](PasswordGeneratorDialog* d) { d->Cancel->click(); },
        [](PasswordGeneratorDialog* d) { d->close(); },
    };
    for (const auto& cancel : cancels) {
        ModalAnswerer answers({[&](QWidget* modal) {
            auto* dialog = qobject_cast<PasswordGeneratorDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Makes the dialog differ from the rules, which still hold 30 from the Ok above. If a
            // cancel wrote them back, the length would be 8 below.
            dialog->Length->setValue(8);
            cancel(dialog);
        }});
        EXPECT_TRUE(PasswordGeneratorDialog::ask(nullptr, guard, &rules).isEmpty());
        EXPECT_EQ(answers.answered(), 1);
        EXPECT_EQ(rules.length, 30) << "a cancelled dialog keeps the rules";
    }
}

}  // namespace
