// 日本語入力を使う and 表示 under the master password boxes: what the boxes tell the input
// method and whether they show what is typed; and a kana master password set through the
// input method that unlocks the table again.
#include <QCheckBox>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "container/TableFileError.h"
#include "edit_input.h"
#include "lockscreen/LockView.h"
#include "store/DbError.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"
#include "support/gui/HeldSlowSteps.h"
#include "support/gui/ModalAnswerer.h"
#include "unlock/ChangeMasterPasswordDialog.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockDialog.h"
#include "unlock/UnlockFlow.h"
#include "widgets/PasswordInputOptions.h"

namespace {

struct WithBoxes {
    std::unique_ptr<QWidget> widget;
    QList<QLineEdit*> boxes;
};
using MakeWithBoxes = std::function<WithBoxes()>;

const QString kPath = QStringLiteral("/t/Passwd.db");

WithBoxes unlockDialog() {
    auto d = std::make_unique<UnlockDialog>(
        kPath, [](std::string_view) -> UnlockDialog::Finish { return [] { return QString(); }; });
    QList<QLineEdit*> boxes{d->passwordBox};
    return {std::move(d), boxes};
}

WithBoxes newPasswordDialog() {
    auto d = std::make_unique<NewPasswordDialog>(
        kPath, QString(), [](std::string_view) -> NewPasswordDialog::Finish { return [] {}; });
    QList<QLineEdit*> boxes{d->passwordBox, d->repeatBox};
    return {std::move(d), boxes};
}

WithBoxes changeMasterPasswordDialog() {
    auto d = std::make_unique<ChangeMasterPasswordDialog>(
        kPath, [](std::string_view, std::string_view) -> ChangeMasterPasswordDialog::Finish {
            return [] { return QString(); };
        });
    QList<QLineEdit*> boxes{d->currentBox, d->passwordBox, d->repeatBox};
    return {std::move(d), boxes};
}

WithBoxes lockView() {
    auto v = std::make_unique<LockView>();
    v->showFor(kPath);
    QList<QLineEdit*> boxes{v->passwordBox};
    return {std::move(v), boxes};
}

// What the platform's input context is told when it asks the focused box.
struct Told {
    bool enabled;
    Qt::InputMethodHints hints;
};

Told askedByInputContext(QLineEdit* box) {
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    QApplication::sendEvent(box, &query);
    return {query.value(Qt::ImEnabled).toBool(),
            Qt::InputMethodHints(query.value(Qt::ImHints).toInt())};
}

class InputOptions : public testing::TestWithParam<MakeWithBoxes> {
  protected:
    void SetUp() override {
        made = GetParam()();
        made.widget->show();
        options = made.widget->findChild<PasswordInputOptions*>();
        ASSERT_NE(options, nullptr);
        useInputMethod = made.widget->findChild<QCheckBox*>(QStringLiteral("UseInputMethod"));
        reveal = made.widget->findChild<QCheckBox*>(QStringLiteral("RevealPassword"));
        ASSERT_NE(useInputMethod, nullptr);
        ASSERT_NE(reveal, nullptr);
    }

    WithBoxes made;
    PasswordInputOptions* options = nullptr;
    QCheckBox* useInputMethod = nullptr;
    QCheckBox* reveal = nullptr;
};

TEST_P(InputOptions, TheCheckBoxesSetEchoAndHintsOfEveryBox) {
    EXPECT_EQ(useInputMethod->text(), QStringLiteral("日本語入力を使う(&J)"));
    EXPECT_EQ(reveal->text(), QStringLiteral("表示(&S)"));
    const struct {
        const char* step;
        bool inputMethod;
        bool revealed;
    } steps[] = {
        {"at first", false, false},
        {"input method on", true, false},
        {"revealed", true, true},
        // Qt's normal echo would drop the hidden hint: the input method stays off.
        {"input method off, still revealed", false, true},
        {"masked again", false, false},
        {"revealed without the input method", false, true},
        {"input method on while revealed", true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        useInputMethod->setChecked(s.inputMethod);
        reveal->setChecked(s.revealed);
        for (QLineEdit* box : made.boxes) {
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_EQ(box->echoMode(), s.revealed ? QLineEdit::Normal : QLineEdit::Password);
            const Qt::InputMethodHints hints = box->inputMethodHints();
            EXPECT_EQ(hints.testFlag(Qt::ImhHiddenText), !s.inputMethod);
            EXPECT_TRUE(hints.testFlag(Qt::ImhSensitiveData));
            EXPECT_TRUE(hints.testFlag(Qt::ImhNoPredictiveText));
            const Told told = askedByInputContext(box);
            EXPECT_EQ(told.hints, hints);
            if (s.inputMethod) {
                EXPECT_TRUE(told.enabled);
                EXPECT_TRUE(box->testAttribute(Qt::WA_InputMethodEnabled));
            }
        }
    }
}

// A composition committed with the input method on is the box's text, masked unless shown.
TEST_P(InputOptions, KanaFromTheInputMethodStaysMaskedUntilShown) {
    useInputMethod->setChecked(true);
    QLineEdit* box = made.boxes.front();
    editinput::commitText(box, QStringLiteral("ひみつの鍵"));
    EXPECT_EQ(box->text(), QStringLiteral("ひみつの鍵"));
    EXPECT_NE(box->displayText(), box->text());
    reveal->setChecked(true);
    EXPECT_EQ(box->displayText(), QStringLiteral("ひみつの鍵"));
}

const char* const kBoxOwners[] = {"UnlockDialog", "NewPasswordDialog", "ChangeMasterPasswordDialog",
                                  "LockView"};

INSTANTIATE_TEST_SUITE_P(MasterPasswordBoxes, InputOptions,
                         testing::Values(MakeWithBoxes(unlockDialog),
                                         MakeWithBoxes(newPasswordDialog),
                                         MakeWithBoxes(changeMasterPasswordDialog),
                                         MakeWithBoxes(lockView)),
                         [](const testing::TestParamInfo<MakeWithBoxes>& info) {
                             return std::string(kBoxOwners[info.index]);
                         });

// A password shown on one lock screen is not shown on the next; the input method choice
// stays.
TEST(LockViewInputOptions, TheNextLockScreenMasksAgain) {
    LockView view;
    view.showFor(kPath);
    view.inputOptions->useInputMethod->setChecked(true);
    view.inputOptions->reveal->setChecked(true);
    ASSERT_EQ(view.passwordBox->echoMode(), QLineEdit::Normal);
    view.showFor(kPath);
    EXPECT_FALSE(view.inputOptions->reveal->isChecked());
    EXPECT_EQ(view.passwordBox->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(view.inputOptions->useInputMethod->isChecked());
    EXPECT_FALSE(view.passwordBox->inputMethodHints().testFlag(Qt::ImhHiddenText));
}

// The key is taken from the NFC form of the password: a kana password set through the input
// method unlocks the closed table when typed again, also when the input method hands over
// its voiced marks as combining characters, and another kana password does not.
TEST(KanaMasterPassword, SetThroughTheInputMethodThenUnlocksTheClosedTable) {
    TableDir dir;
    const QString composed = QStringLiteral("ぱすわーどは秘密がいっぱい");
    const QString decomposed = QStringLiteral("は\u309Aすわーと\u3099は秘密か\u3099いっは\u309Aい");
    ASSERT_NE(composed, decomposed);
    const auto run = [&dir] { return UnlockFlow::run(dir.table(), nullptr, TableDir::cheap()); };

    {
        // One answerer at a time: a second would take the other's dialog as unexpected.
        ModalAnswerer created({editinput::on<NewPasswordDialog>([&](NewPasswordDialog* d) {
            d->inputOptions->useInputMethod->setChecked(true);
            editinput::commitText(d->passwordBox, composed);
            editinput::commitText(d->repeatBox, composed);
            d->okButton->click();
        })});
        const UnlockFlow::Outcome first = run();
        EXPECT_EQ(created.seen(), QStringList{QStringLiteral("新しいマスターパスワード")});
        ASSERT_EQ(first, UnlockFlow::Outcome::Opened);
    }

    // Locked: the table is forgotten and the file let go.
    dir.table().release();
    ASSERT_FALSE(dir.table().isOpen());

    QStringList errors;
    ModalAnswerer unlocked({editinput::on<UnlockDialog>([&](UnlockDialog* d) {
        d->inputOptions->useInputMethod->setChecked(true);
        for (const QString& typed : {QStringLiteral("ぱすわーどは秘密がいっぱ"), decomposed}) {
            editinput::commitText(d->passwordBox, typed);
            d->okButton->click();
            ASSERT_TRUE(HeldSlowSteps::letEventsThroughUntil([d] { return !d->working(); }));
            errors << d->errorLabel->text();
        }
    })});
    const UnlockFlow::Outcome second = run();
    EXPECT_EQ(unlocked.seen(), QStringList{QStringLiteral("マスターパスワード")});
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QString::fromUtf8(dbtext::kWrongPassword));
    EXPECT_EQ(errors[1], QString());
    ASSERT_EQ(second, UnlockFlow::Outcome::Opened);
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_NO_THROW(TableDir::rowsAt(dir.tablePath(), composed.toStdString()));
}

}  // namespace
