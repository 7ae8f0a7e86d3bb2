// The selection (X11's primary, pasted by the middle button), which the offscreen
// platform lacks: guarded copies reach it only when asked for, and a password shown in
// a form's password box never stays in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <functional>

#include "clip/ClipboardGuard.h"
#include "dbctrl/DBEdit.h"
#include "edit/EditForm.h"
#include "edit/HoldToShowButton.h"
#include "support/gui/MouseInput.h"

namespace {

// Unlike any text the tests copy, so finding it again shows that the selection was not touched.
const QString kBefore = QStringLiteral("selection before the step");
const QString kPassword = QStringLiteral("pw-秘密");

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

QString selectionText() {
    const QMimeData* data = clipboard()->mimeData(QClipboard::Selection);
    return data && data->hasText() ? data->text() : QString();
}

// Tells whether the selection carries the guard's hint format.
bool selectionMarked() {
    const QMimeData* data = clipboard()->mimeData(QClipboard::Selection);
    return data && data->hasFormat(QString::fromLatin1(ClipboardGuard::kHintFormat));
}

// Both events are delivered before this returns, so a test can check the effect at once. They
// carry no text, which is enough for shortcuts and cursor keys.
void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers);
    QApplication::sendEvent(target, &release);
}

class PrimarySelection : public testing::Test {
  protected:
    void SetUp() override {
        if (!clipboard()->supportsSelection()) GTEST_SKIP() << "no selection on this platform";
        clipboard()->setText(kBefore, QClipboard::Selection);
    }
    ClipboardGuard guard;
};

// The same copy is made twice, first with the selection off and then on, to show that clearing
// reaches just as far as copying did.
TEST_F(PrimarySelection, GuardedCopiesReachItOnlyWhenAskedFor) {
    EXPECT_FALSE(guard.selectionUsed());
    guard.copy(QStringLiteral("s3cret"));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(selectionText(), kBefore);
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_EQ(selectionText(), kBefore) << "what the guard did not put there stays";

    guard.setSelectionUsed(true);
    guard.copy(QStringLiteral("s3cret"));
    EXPECT_EQ(selectionText(), QStringLiteral("s3cret"));
    EXPECT_TRUE(selectionMarked());
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_EQ(selectionText(), QString());
    EXPECT_EQ(clipboard()->text(), QString());
}

// One way to select the whole text of a box, with a name for the failure message.
struct Selecting {
    const char* what;
    std::function<void(QLineEdit*)> select;
};

const Selecting kSelecting[] = {
    {"mouse",
     [](QLineEdit* box) {
         box->selectAll();
         // Qt copies selected text to the selection when the left button is released, as at the
         // end of a drag.
         sendMouse(box, QEvent::MouseButtonRelease);
     }},
    {"keys",
     [](QLineEdit* box) {
         // Puts the cursor at the start with nothing selected, so that Shift+End takes in the
         // whole text.
         box->home(false);
         key(box, Qt::Key_End, Qt::ShiftModifier);
     }},
};

// The form's box as the add and change forms set it up, shown while 表示 is held.
class PasswordBoxSelection : public PrimarySelection {
  protected:
    void SetUp() override {
        PrimarySelection::SetUp();
        // The skip in the base SetUp() returns from that function alone, so it has to be checked
        // here.
        if (IsSkipped()) return;
        // The form owns the box. It is destroyed before the guard, a member of the base class, so
        // the guard outlives the tools that were given it.
        box = new DBEdit(&form);
        box->setReadOnly(false);
        editform::addPasswordTools(&form, box, guard);
        show = form.findChild<HoldToShowButton*>(QStringLiteral("ShowPass"));
        ASSERT_NE(show, nullptr);
        box->setText(kPassword);
        form.show();
        box->setFocus();
    }
    QDialog form;
    DBEdit* box = nullptr;
    HoldToShowButton* show = nullptr;
};

TEST_F(PasswordBoxSelection, SelectingTheShownPasswordLeavesItOutOfTheSelection) {
    for (const Selecting& s : kSelecting) {
        SCOPED_TRACE(s.what);
        // Set anew for each way of selecting, because the round before has changed the selection.
        clipboard()->setText(kBefore, QClipboard::Selection);
        // Dots: Qt copies nothing.
        s.select(box);
        EXPECT_EQ(selectionText(), kBefore);
        // Shown: Qt copies it, and it is taken back at once.
        sendMouse(show, QEvent::MouseButtonPress);
        ASSERT_EQ(box->echoMode(), QLineEdit::Normal);
        s.select(box);
        EXPECT_EQ(box->selectedText(), kPassword);
        // Checks just that the password is gone, not what is there instead.
        EXPECT_NE(selectionText(), kPassword);
        // A second look after the pending events, in case one of them puts the password back.
        QApplication::processEvents();
        EXPECT_NE(selectionText(), kPassword);
        // Hides the password again, so that the next round starts with dots.
        sendMouse(show, QEvent::MouseButtonRelease);
    }
}

// A copy the user asks for is kept, unlike one that comes from selecting alone: with the selection
// on, Ctrl+C fills both clipboards and the guard can clear them later.
TEST_F(PasswordBoxSelection, ACopyWithTheSelectionOnStaysThereMarked) {
    guard.setSelectionUsed(true);
    sendMouse(show, QEvent::MouseButtonPress);
    box->selectAll();
    key(box, Qt::Key_C, Qt::ControlModifier);
    // The password is hidden before the checks, which shows that hiding it does not take the copy
    // back.
    sendMouse(show, QEvent::MouseButtonRelease);
    EXPECT_EQ(clipboard()->text(), kPassword);
    EXPECT_EQ(selectionText(), kPassword);
    EXPECT_TRUE(selectionMarked());
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_EQ(selectionText(), QString());
}

}  // namespace
