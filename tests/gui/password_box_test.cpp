// The forms' password box: 表示 shows the password only while it is held, and whatever
// is copied from the box goes through the clipboard guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "clip/ClipboardGuard.h"
#include "dbctrl/DBEdit.h"
#include "edit/ChangeAccountDialog.h"
#include "edit/EditForm.h"
#include "edit/HoldToShowButton.h"
#include "edit/PasswordGeneratorDialog.h"
#include "edit_input.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"
#include "support/gui/MouseInput.h"

namespace {

using editinput::pressKey;

const QString kUntouched = QStringLiteral("clipboard before the step");

void runFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

QString secretMark() {
    const QMimeData* data = clipboard()->mimeData();
    return data ? QString::fromLatin1(data->data(QString::fromLatin1(ClipboardGuard::kHintFormat)))
                : QString();
}

// A form with only the password box and its tools, as the add and change forms have them.
class PasswordBoxTools : public testing::Test {
  protected:
    void SetUp() override {
        box = new DBEdit(&form);
        box->setGeometry(10, 10, 150, 20);
        editform::addPasswordTools(&form, box, guard);
        show = form.findChild<HoldToShowButton*>(QStringLiteral("ShowPass"));
        ASSERT_NE(show, nullptr);
        // Unbound it would be read-only; in the forms it edits the row.
        box->setReadOnly(false);
        box->setText(QStringLiteral("pw-秘密"));
        box->setFocus();
        clipboard()->setText(kUntouched);
    }

    QDialog form;
    ClipboardGuard guard;
    DBEdit* box = nullptr;
    HoldToShowButton* show = nullptr;
};

TEST_F(PasswordBoxTools, ShowsThePasswordOnlyWhileHeldAndForTheLongestTimeAtMost) {
    EXPECT_EQ(show->text(), QStringLiteral("表示"));
    EXPECT_EQ(show->toolTip(), QStringLiteral("押している間、パスワードを表示します"));
    EXPECT_FALSE(show->isCheckable());
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);

    sendMouse(show, QEvent::MouseButtonPress);
    EXPECT_EQ(box->echoMode(), QLineEdit::Normal);
    // Shown, it still tells the input method to keep out, which Qt's normal echo would not.
    EXPECT_TRUE(box->inputMethodHints().testFlag(Qt::ImhHiddenText));
    EXPECT_TRUE(box->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    sendMouse(show, QEvent::MouseButtonRelease);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);

    // Held on and on: dots again once the time is up, and the release keeps them.
    show->setLongestShowMs(80);
    sendMouse(show, QEvent::MouseButtonPress);
    runFor(30);
    EXPECT_EQ(box->echoMode(), QLineEdit::Normal);
    runFor(150);
    EXPECT_TRUE(show->isDown());
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    sendMouse(show, QEvent::MouseButtonRelease);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);

    // Each press has the whole time again.
    sendMouse(show, QEvent::MouseButtonPress);
    EXPECT_EQ(box->echoMode(), QLineEdit::Normal);
    sendMouse(show, QEvent::MouseButtonRelease);
}

struct CopyWay {
    const char* what;
    std::function<void(QLineEdit*)> act;
    bool cuts;
};

// The box's own context menu, its item with Qt's caption chosen.
void fromMenu(QLineEdit* box, const char* caption) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, box->rect().center(),
                            box->mapToGlobal(box->rect().center()));
    QApplication::sendEvent(box, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        if (action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr(caption))
            action->trigger();
    menu->close();
    QApplication::processEvents();
}

const CopyWay kCopyWays[] = {
    {"Ctrl+C", [](QLineEdit* b) { pressKey(b, Qt::Key_C, Qt::ControlModifier); }, false},
    {"Ctrl+Insert", [](QLineEdit* b) { pressKey(b, Qt::Key_Insert, Qt::ControlModifier); }, false},
    {"Ctrl+X", [](QLineEdit* b) { pressKey(b, Qt::Key_X, Qt::ControlModifier); }, true},
    {"Shift+Del", [](QLineEdit* b) { pressKey(b, Qt::Key_Delete, Qt::ShiftModifier); }, true},
    {"menu copy", [](QLineEdit* b) { fromMenu(b, "&Copy"); }, false},
    {"menu cut", [](QLineEdit* b) { fromMenu(b, "Cu&t"); }, true},
};

TEST_F(PasswordBoxTools, EveryCopyOfTheShownPasswordIsGuarded) {
    guard.setTimeoutMs(60);
    for (const CopyWay& way : kCopyWays) {
        SCOPED_TRACE(way.what);
        box->setText(QStringLiteral("pw-秘密"));
        clipboard()->setText(kUntouched);
        sendMouse(show, QEvent::MouseButtonPress);
        box->setSelection(3, 2);
        way.act(box);
        sendMouse(show, QEvent::MouseButtonRelease);
        EXPECT_EQ(clipboard()->text(), QStringLiteral("秘密"));
        EXPECT_EQ(secretMark(), QStringLiteral("secret"));
        EXPECT_EQ(box->text(), way.cuts ? QStringLiteral("pw-") : QStringLiteral("pw-秘密"));
        runFor(150);
        EXPECT_EQ(clipboard()->text(), QString()) << "the guard's timeout clears it";
    }
}

TEST_F(PasswordBoxTools, NothingIsCopiedWhileDotsAreShown) {
    for (const CopyWay& way : kCopyWays) {
        SCOPED_TRACE(way.what);
        box->setText(QStringLiteral("pw-秘密"));
        box->setSelection(3, 2);
        way.act(box);
        // A cut key still deletes the selection there, as Qt has it; only the copy is refused.
        EXPECT_EQ(clipboard()->text(), kUntouched);
    }
}

// The generator's preview shows the password as it is: copied, it is guarded too.
TEST_F(PasswordBoxTools, TheGeneratorsPreviewIsCopiedThroughTheGuard) {
    QString shown;
    ModalAnswerer answers({editinput::on<PasswordGeneratorDialog>([&](PasswordGeneratorDialog* g) {
        shown = g->password();
        g->Preview->setFocus();
        g->Preview->selectAll();
        pressKey(g->Preview, Qt::Key_C, Qt::ControlModifier);
        g->Cancel->click();
    })});
    form.findChild<QToolButton*>(QStringLiteral("GenPass"))->click();
    EXPECT_EQ(answers.answered(), 1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(clipboard()->text(), shown);
    EXPECT_EQ(secretMark(), QStringLiteral("secret"));
}

// The change form as 変更 opens it: the guard is the window's, with its timeout.
class ChangeFormPasswordBox : public AppFixture {};

TEST_F(ChangeFormPasswordBox, CtrlCWhileHeldReachesTheClipboardMarkedAndIsCleared) {
    start({{"alpha", "a", "pw-alpha", "", "", ""}});
    form->clipboardGuard().setTimeoutMs(80);
    editinput::clickRow(grid(), 0);  // which copies the software name
    clipboard()->setText(kUntouched);
    ModalAnswerer answers({editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
        auto* show = f->findChild<HoldToShowButton*>(QStringLiteral("ShowPass"));
        ASSERT_NE(show, nullptr);
        f->Passwd->setFocus();
        f->Passwd->selectAll();
        pressKey(f->Passwd, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard()->text(), kUntouched) << "dots: nothing to copy";
        sendMouse(show, QEvent::MouseButtonPress);
        pressKey(f->Passwd, Qt::Key_C, Qt::ControlModifier);
        sendMouse(show, QEvent::MouseButtonRelease);
        f->reject();
    })});
    part<QPushButton>(*form, "Henkou")->click();
    EXPECT_EQ(answers.answered(), 1);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("pw-alpha"));
    EXPECT_EQ(secretMark(), QStringLiteral("secret"));
    runFor(200);
    EXPECT_EQ(clipboard()->text(), QString());
}

}  // namespace
