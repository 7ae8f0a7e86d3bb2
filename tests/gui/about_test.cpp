/*
 * Checks the about box both as the main window opens it and built directly with chosen folders.
 * Where the window opens it, the call blocks in the modal loop, so the checks run inside a
 * ModalAnswerer callback that must also close the box; flags set there prove afterwards that it
 * ran. The directly built boxes live on the stack and are examined without a modal loop, for
 * focus, icon and layout.
 */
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

// sendEvent delivers both events before returning, so the effect of the key can be checked on the
// next line.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

// One way of closing the box, with the name shown when its round fails.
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
    // A QPointer turns null when its object is destroyed, which is how the test sees that each box
    // is freed.
    QPointer<AboutDialog> previous;
    for (const CloseWay& way : ways) {
        form->move(0, 0);  // the box ignores where the main window is
        // A failed ASSERT in the callback leaves only the callback, so this flag tells the test
        // body whether the box was reached.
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
            // Equal minimum and maximum sizes mean the user cannot resize the box.
            EXPECT_EQ(box->minimumSize(), box->maximumSize());
            // The window's program folder is writable: the table and settings live there.
            EXPECT_EQ(box->TableFolder->text(),
                      QStringLiteral("DBファイルの場所: ") + QString::fromStdString(dir.dir()));
            EXPECT_FALSE(box->SettingsFolder->isVisible());
            EXPECT_EQ(box->frameGeometry().center(), screenCentre) << way.what;
            EXPECT_EQ(box->focusWidget(), box->CloseBtn);

            // QDialog closes on Esc by default, so the box has to refuse the key itself.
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
        // Asked once showAbout() has returned, so a box merely hidden and kept by its parent would
        // fail here.
        EXPECT_TRUE(previous.isNull()) << way.what << ": box not freed";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(AboutBoxTest, OnlyTheCloseButtonTakesFocusAndAltC) {
    start();
    AboutDialog box(form.get(), "/a/", "/b/");
    EXPECT_EQ(box.CloseBtn->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_FALSE(box.CloseBtn->icon().isNull());
    ASSERT_FALSE(box.ProgramIcon->pixmap().isNull()) << "icon resource missing";
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
    // Every child widget but the button must refuse focus, labels and panels included.
    for (QWidget* w : box.findChildren<QWidget*>()) {
        if (w == box.CloseBtn) continue;
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    }
}

// The box keeps its look and grows to hold the folder lines, each inside the panel with
// the panel's margin, the panel inside the box with the box's.
TEST_F(AboutBoxTest, ShowsTheSettingsFolderOnlyWhereItDiffersAndGrowsToHoldTheFolders) {
    start();
    // 147 characters, meant to need more than the smallest width of 298.
    const QString longFolder = "/home/" + QString(120, 'x') + "/.local/share/vantry/";
    const struct {
        const char* what;
        QString table;
        QString settings;
    } cases[] = {
        {"one folder", "/opt/v/", "/opt/v/"},
        {"two folders", "/home/u/.local/share/vantry/", "/home/u/.config/vantry/"},
        {"a long folder", longFolder, "/home/u/.config/vantry/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AboutDialog box(form.get(), c.table, c.settings);
        box.show();
        const bool both = c.table != c.settings;
        EXPECT_EQ(box.TableFolder->text(), QStringLiteral("DBファイルの場所: ") + c.table);
        EXPECT_EQ(box.SettingsFolder->isVisible(), both);
        if (both) {
            EXPECT_EQ(box.SettingsFolder->text(),
                      QStringLiteral("設定ファイルの場所: ") + c.settings);
        }
        EXPECT_EQ(box.minimumSize(), box.maximumSize());
        EXPECT_GE(box.width(), 298);
        EXPECT_GE(box.height(), 120);
        // The margin is 8 pixels left, right and below. The top has none, as the lines are checked
        // against the close button instead.
        const QRect inner = box.Panel1->rect().adjusted(8, 0, -8, -8);
        for (QLabel* line : {box.TableFolder, box.SettingsFolder}) {
            if (!line->isVisible()) continue;
            EXPECT_TRUE(inner.contains(line->geometry())) << line->objectName().toStdString();
            // A label narrower than its size hint would cut off the end of the path.
            EXPECT_GE(line->width(), line->sizeHint().width()) << "the path is cut";
            EXPECT_GT(line->y(), box.CloseBtn->geometry().bottom());
        }
        // At 298 by 120 the panel is 281 by 105, which leaves 8 pixels left and above, 9 right and
        // 7 below.
        EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, box.width() - 17, box.height() - 15));
        box.close();
    }
}

TEST_F(AboutBoxTest, VersionMenuCommandOpensTheBox) {
    start();
    bool opened = false;
    ModalAnswerer answers({[&](QWidget* modal) {
        opened = qobject_cast<AboutDialog*>(modal) != nullptr;
        // Whatever dialog came up is dismissed, so that trigger() returns even when it is the
        // wrong one.
        ModalAnswerer::reject()(modal);
    }});
    part<QAction>(*form, "Var")->trigger();
    EXPECT_TRUE(opened);
}

}  // namespace
