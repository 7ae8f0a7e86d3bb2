// Full-width letters a Japanese input method types into a password box: the line under the
// box comes and goes with them, 半角に変換 converts exactly them, and OK asks once before
// storing them, in the account forms and when a new master password is set.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>
#include <string>

#include "edit/AddAccountDialog.h"
#include "edit/ChangeAccountDialog.h"
#include "edit_input.h"
#include "support/gui/AppFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "support/gui/ModalAnswerer.h"
#include "unlock/ChangeMasterPasswordDialog.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/NewPasswordFields.h"
#include "widgets/FullWidthWarning.h"

namespace {

using editinput::clearByKeys;
using editinput::commitText;
using editinput::later;
using editinput::pressKey;
using editinput::typeKeys;

const QString kAddForm = QStringLiteral("データ登録");
const QString kChangeForm = QStringLiteral("データ変更");
// The title and the text of the message box, joined by "|", in the form in which the answerer's
// seen() reports a box.
const QString kQuestion = QStringLiteral(
    "確認|パスワードに全角の英数字が含まれています。\n入力したとおりに保存しますか？");

// Looks the widget up by its object name at any depth below the dialog, which lets the same helper
// serve the account forms and both master password dialogs. The result is null when there is no
// such child.
FullWidthWarning* warningOf(QWidget* dialog) {
    return dialog->findChild<FullWidthWarning*>(QStringLiteral("FullWidthWarning"));
}

QPushButton* convertButtonOf(QWidget* dialog) {
    return dialog->findChild<QPushButton*>(QStringLiteral("ConvertToHalfWidth"));
}

// The question's buttons, its default No, and then the answer.
ModalAnswerer::Answer answerQuestion(QMessageBox::StandardButton answer) {
    // The answer is captured by value, because this function has returned long before the box
    // appears.
    return [answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // On failure this leaves the lambda without pressing a button, since there is no message
        // box to press one on.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        ModalAnswerer::pressButton(answer)(modal);
    };
}

class FormWarning : public AppFixture {
  protected:
    // The answerer has to exist before the click, because the click returns only after the dialogs
    // it opened have closed. The answers are used up in order, one for each time a dialog comes to
    // the front, and seen() lists what appeared.
    QStringList run(const char* button, std::vector<ModalAnswerer::Answer> answers) {
        ModalAnswerer answerer(std::move(answers));
        part<QPushButton>(*form, button)->click();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return answerer.seen();
    }
};

TEST_F(FormWarning, ComesAndGoesWithTheTextAndConvertKeepsKana) {
    start();
    // The steps build on each other: each acts on the text the one before it left. An ideographic
    // space raises the warning although it is neither letter nor digit, while kana, half-width
    // ﾜｰﾄﾞ included, do not. The last step turns １ into 1 and leaves the kana before it as they
    // were.
    const struct {
        const char* step;
        std::function<void(DBEdit*)> act;
        QString text;
        bool warned;
    } steps[] = {
        {"at first", [](DBEdit*) {}, "", false},
        {"input method commit", [](DBEdit* b) { commitText(b, QStringLiteral("ｐａｓｓ")); },
         QStringLiteral("ｐａｓｓ"), true},
        {"all deleted", [](DBEdit* b) { clearByKeys(b); }, "", false},
        {"ASCII keys", [](DBEdit* b) { typeKeys(b, "ab"); }, "ab", false},
        {"ideographic space", [](DBEdit* b) { commitText(b, QStringLiteral("\u3000")); },
         QStringLiteral("ab\u3000"), true},
        {"the space deleted", [](DBEdit* b) { pressKey(b, Qt::Key_Backspace); }, "ab", false},
        {"kana alone", [](DBEdit* b) { commitText(b, QStringLiteral("ぱすﾜｰﾄﾞ")); },
         QStringLiteral("abぱすﾜｰﾄﾞ"), false},
        {"a full-width digit", [](DBEdit* b) { commitText(b, QStringLiteral("１")); },
         QStringLiteral("abぱすﾜｰﾄﾞ１"), true},
        {"converted", [](DBEdit* b) { convertButtonOf(b->window())->click(); },
         QStringLiteral("abぱすﾜｰﾄﾞ1"), false},
    };
    // The lambda may hold steps by reference, because run() returns only when the form is closed.
    const QStringList seen =
        run("Tuika", {editinput::on<AddAccountDialog>([&](AddAccountDialog* f) {
                FullWidthWarning* warning = warningOf(f);
                ASSERT_NE(warning, nullptr);
                EXPECT_EQ(warning->label->text(), QStringLiteral("全角の英数字が含まれています"));
                EXPECT_EQ(convertButtonOf(f)->text(), QStringLiteral("半角に変換"));
                for (const auto& s : steps) {
                    SCOPED_TRACE(s.step);
                    s.act(f->Passwd);
                    EXPECT_EQ(f->Passwd->text(), s.text);
                    EXPECT_EQ(warning->isVisible(), s.warned);
                }
                typeKeys(f->SoftName, "Alpha");
                // The press goes through later() so that this answer can return before OK closes
                // the form.
                later([f] { f->Toroku->click(); });
            })});
    // The converted password was taken as typed in: no question, and stored.
    EXPECT_EQ(seen, QStringList{kAddForm});
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"Alpha", "", "abぱすﾜｰﾄﾞ1", "", "", ""}}));
}

TEST_F(FormWarning, OkAsksOnceAndNoKeepsTheFormOpenWithNothingStored) {
    start({named("Beta")});
    // Four answers for one form: the form, No, the same form again, and Yes. The third runs on the
    // form that No left open, so it finds the password still in its box and just "Beta" in the
    // table.
    const QStringList seen =
        run("Tuika", {editinput::on<AddAccountDialog>([](AddAccountDialog* f) {
                          typeKeys(f->SoftName, "Alpha");
                          // Committed as an input method would do it, since these characters don't
                          // come from plain key presses.
                          commitText(f->Passwd, QStringLiteral("ｐｗ１"));
                          later([f] { f->Toroku->click(); });
                      }),
                      answerQuestion(QMessageBox::No),
                      editinput::on<AddAccountDialog>([this](AddAccountDialog* f) {
                          EXPECT_TRUE(f->isVisible());
                          EXPECT_EQ(f->Passwd->text(), QStringLiteral("ｐｗ１"));
                          EXPECT_EQ(dir.names(), std::vector<std::string>{"Beta"});
                          later([f] { f->Toroku->click(); });
                      }),
                      answerQuestion(QMessageBox::Yes)});
    // The question appears once for each press of OK. The No given to the first press is not
    // remembered for the second.
    EXPECT_EQ(seen, (QStringList{kAddForm, kQuestion, kAddForm, kQuestion}));
    // Kept as typed when the user says so: nothing is changed behind their back.
    EXPECT_EQ(dir.rows(),
              (std::vector<Account>{{"Alpha", "", "ｐｗ１", "", "", ""}, named("Beta")}));
}

// A password stored before is warned about as the form opens; converting it is an edit
// like any other, which OK stores.
TEST_F(FormWarning, AStoredFullWidthPasswordIsWarnedAtOnceAndItsConversionStored) {
    // Converted character by character: ｐａ becomes pa, the ideographic space an ordinary one, １
    // becomes 1, and ぱ stays.
    start({{"Alpha", "ua", "ｐａ\u3000１ぱ", "", "", ""}});
    // The change form works on the selected row, so the row is clicked before the button.
    editinput::clickRow(grid(), 0);
    const QStringList seen =
        run("Henkou", {editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
                FullWidthWarning* warning = warningOf(f);
                ASSERT_NE(warning, nullptr);
                EXPECT_TRUE(warning->isVisible());
                convertButtonOf(f)->click();
                EXPECT_EQ(f->Passwd->text(), QStringLiteral("pa 1ぱ"));
                EXPECT_FALSE(warning->isVisible());
                later([f] { f->Henkou->click(); });
            })});
    // No question is listed: after the conversion nothing full-width is left for OK to ask about.
    EXPECT_EQ(seen, QStringList{kChangeForm});
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"Alpha", "ua", "pa 1ぱ", "", "", ""}}));
}

// Both dialogs that set a master password, driven the same way; handed is what their
// slow step was given, if anything.
struct MasterDialog {
    // Owns the widgets that the three pointers below refer to, so those are valid only as long as
    // this dialog lives.
    std::unique_ptr<QDialog> dialog;
    NewPasswordFields* fields;
    QPushButton* okButton;
    QLabel* errorLabel;
};
using MakeMasterDialog = std::function<MasterDialog(std::string* handed)>;

MasterDialog newPasswordDialog(std::string* handed) {
    // The slow step just stores a copy of the password, since a string_view need not outlive the
    // call. The string behind handed has to outlive the dialog.
    auto dialog = std::make_unique<NewPasswordDialog>(
        QStringLiteral("/t/Passwd.db"), QStringLiteral("説明"),
        [handed](std::string_view password) -> NewPasswordDialog::Finish {
            *handed = std::string(password);
            return [] {};
        });
    // The pointers are taken before the return, because the braces are evaluated from left to
    // right: once the dialog has been moved out, the local pointer is null.
    NewPasswordFields* fields = dialog->fields;
    QPushButton* ok = dialog->okButton;
    QLabel* error = dialog->errorLabel;
    return {std::move(dialog), fields, ok, error};
}

MasterDialog changeMasterPasswordDialog(std::string* handed) {
    // Of the two passwords passed to the slow step just the new one is recorded, so that both
    // dialogs can be checked against the same string.
    auto dialog = std::make_unique<ChangeMasterPasswordDialog>(
        QStringLiteral("/t/Passwd.db"),
        [handed](std::string_view, std::string_view fresh) -> ChangeMasterPasswordDialog::Finish {
            *handed = std::string(fresh);
            return [] { return QString(); };
        });
    // Filled in here because the shared tests know nothing of a current password box and type into
    // the other two alone.
    dialog->currentBox->setText(QStringLiteral("current"));
    NewPasswordFields* fields = dialog->fields;
    QPushButton* ok = dialog->okButton;
    QLabel* error = dialog->errorLabel;
    return {std::move(dialog), fields, ok, error};
}

class MasterWarning : public testing::TestWithParam<MakeMasterDialog> {
  protected:
    // The parameter is the function that builds the dialog. It has to be shown, because Qt reports
    // a child as visible only when its window is, and the tests check isVisible() on the warning.
    void SetUp() override {
        made = GetParam()(&handed);
        made.dialog->show();
    }
    void typeBoth(const QString& text) {
        commitText(made.fields->passwordBox, text);
        commitText(made.fields->repeatBox, text);
    }
    // Presses OK with the questions answered in turn; returns what they showed.
    QStringList pressOk(std::vector<ModalAnswerer::Answer> answers) {
        // With no answers given, the test expects that no box appears, and the list returned is
        // then empty.
        ModalAnswerer answerer(std::move(answers));
        made.okButton->click();
        return answerer.seen();
    }
    // The password reaches the slow step only while events are being processed, so a test must
    // wait here before it compares handed. Reading it straight after OK could still find the
    // initial text.
    bool handedOver() {
        return HeldSlowSteps::letEventsThroughUntil([this] { return handed != kNothing; });
    }

    // A visible text instead of "", so that an empty password handed over by mistake would not
    // look like nothing handed over.
    static constexpr const char* kNothing = "(nothing)";
    // Declared before made and so destroyed after it: the dialog's slow step keeps a pointer to
    // this string.
    std::string handed = kNothing;
    MasterDialog made;
};

TEST_P(MasterWarning, ConvertsBothBoxesSoThatTheyStillMatch) {
    FullWidthWarning* warning = made.fields->fullWidthWarning;
    EXPECT_FALSE(warning->isVisible());
    // Text in the first box alone is enough to raise the warning; the repeat box is still empty
    // here.
    commitText(made.fields->passwordBox, QStringLiteral("かぎＫｅｙ　７"));
    EXPECT_TRUE(warning->isVisible());
    commitText(made.fields->repeatBox, QStringLiteral("かぎＫｅｙ　７"));
    // One click has to convert both boxes. If just the first became "かぎKey 7", the two would no
    // longer match and OK would refuse them.
    convertButtonOf(made.dialog.get())->click();
    EXPECT_EQ(made.fields->passwordBox->text(), QStringLiteral("かぎKey 7"));
    EXPECT_EQ(made.fields->repeatBox->text(), QStringLiteral("かぎKey 7"));
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(pressOk({}), QStringList{});
    ASSERT_TRUE(handedOver());
    EXPECT_EQ(handed, "かぎKey 7");
}

TEST_P(MasterWarning, OkAsksOnceAndNoKeepsTheDialogWithNothingHanded) {
    typeBoth(QStringLiteral("ｋｅｙ１"));
    EXPECT_EQ(pressOk({answerQuestion(QMessageBox::No)}), QStringList{kQuestion});
    // Gives a slow step started in spite of the No the chance to run, so that the check of handed
    // below means something.
    QApplication::processEvents();
    EXPECT_EQ(handed, kNothing);
    EXPECT_TRUE(made.dialog->isVisible());
    EXPECT_EQ(made.fields->passwordBox->text(), QStringLiteral("ｋｅｙ１"));
    EXPECT_EQ(made.fields->repeatBox->text(), QStringLiteral("ｋｅｙ１"));
    // Pressing OK again brings the same question again. After Yes the full-width text is handed
    // over unconverted.
    EXPECT_EQ(pressOk({answerQuestion(QMessageBox::Yes)}), QStringList{kQuestion});
    ASSERT_TRUE(handedOver());
    EXPECT_EQ(handed, "ｋｅｙ１");
}

// An empty or mismatched password is refused first, without the question.
TEST_P(MasterWarning, ARefusalComesBeforeTheQuestion) {
    // The two texts are full-width and also differ, so both the refusal and the question could
    // apply. The empty list of boxes shows that the mismatch is found first.
    commitText(made.fields->passwordBox, QStringLiteral("ｋｅｙ"));
    commitText(made.fields->repeatBox, QStringLiteral("ｋｅｘ"));
    EXPECT_EQ(pressOk({}), QStringList{});
    EXPECT_EQ(made.errorLabel->text(), QString::fromUtf8(NewPasswordFields::kMismatch));
    EXPECT_EQ(handed, kNothing);
}

INSTANTIATE_TEST_SUITE_P(BothDialogs, MasterWarning,
                         testing::Values(MakeMasterDialog(newPasswordDialog),
                                         MakeMasterDialog(changeMasterPasswordDialog)),
                         [](const testing::TestParamInfo<MakeMasterDialog>& info) {
                             // The index follows the order of the Values above. Test names must be
                             // unique within a suite, so a third dialog needs a name of its own
                             // here, or it would take the second one's.
                             return std::string(info.index == 0 ? "NewPasswordDialog"
                                                                : "ChangeMasterPasswordDialog");
                         });

}  // namespace
