#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <functional>

#include "app/AboutDialog.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

using AboutBoxTest = AppFixture;

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

struct CloseWay {
    const char* what;
    std::function<void(AboutDialog*)> close;
};

TEST_F(AboutBoxTest, OpensModalCentredAndClosesButNotByEsc) {
    start();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    const CloseWay ways[] = {
        {"close button", [](AboutDialog* box) { box->CloseBtn->click(); }},
        {"Enter on the focused button",
         [](AboutDialog* box) { pressKey(box->focusWidget(), Qt::Key_Return); }},
        {"close box", [](AboutDialog* box) { box->close(); }},
    };
    QPointer<AboutDialog> previous;
    for (const CloseWay& way : ways) {
        form->move(0, 0);  // the box ignores where the main window is
        bool inspected = false;
        ModalAnswerer answers({[&](QWidget* modal) {
            auto* box = qobject_cast<AboutDialog*>(modal);
            ASSERT_NE(box, nullptr);
            inspected = true;
            EXPECT_EQ(QApplication::activeModalWidget(), box);
            EXPECT_TRUE(previous.isNull()) << "the last box was not freed";
            EXPECT_EQ(box->parentWidget(), form.get());
            EXPECT_TRUE(box->isModal());
            EXPECT_EQ(box->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
            EXPECT_EQ(box->size(), QSize(298, 120));
            EXPECT_EQ(box->minimumSize(), box->maximumSize());
            EXPECT_EQ(box->frameGeometry().center(), screenCentre) << way.what;
            EXPECT_EQ(box->focusWidget(), box->CloseBtn);

            pressKey(box->CloseBtn, Qt::Key_Escape);
            EXPECT_TRUE(box->isVisible()) << "Esc closed the box";
            // Moved away, so that the next box shows it is centred afresh.
            box->move(10, 10);
            previous = box;
            way.close(box);
        }});
        form->showAbout();
        EXPECT_TRUE(inspected) << way.what;
        EXPECT_EQ(answers.seen().size(), 1)
            << way.what << ": " << answers.seen().join(", ").toStdString();
        EXPECT_TRUE(previous.isNull()) << way.what << ": box not freed";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(AboutBoxTest, OnlyTheCloseButtonTakesFocusAndAltC) {
    start();
    AboutDialog box(form.get());
    EXPECT_EQ(box.CloseBtn->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_FALSE(box.CloseBtn->icon().isNull());
    ASSERT_FALSE(box.ProgramIcon->pixmap().isNull()) << "icon resource missing";
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
    for (QWidget* w : box.findChildren<QWidget*>()) {
        if (w == box.CloseBtn) continue;
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    }
}

TEST_F(AboutBoxTest, VersionMenuCommandOpensTheBox) {
    start();
    bool opened = false;
    ModalAnswerer answers({[&](QWidget* modal) {
        opened = qobject_cast<AboutDialog*>(modal) != nullptr;
        ModalAnswerer::reject()(modal);
    }});
    part<QAction>(*form, "Var")->trigger();
    EXPECT_TRUE(opened);
}

}  // namespace
