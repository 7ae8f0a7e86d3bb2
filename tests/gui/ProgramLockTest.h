#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <vector>

#include "edit_input.h"
#include "lockscreen/LockView.h"
#include "lockscreen/ProgramLock.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"
#include "widgets/ErrorDisplay.h"

// The running window with its lock screen: locking, what a locked window shows, unlocking.
class ProgramLockTest : public AppFixture {
  public:
    // Three rows, the second with every field filled in.
    inline static const std::vector<Account> kThree = {
        {"Alpha", "ua", "pa", "", "", ""},
        {"Beta", "ub", "pb", "http://b.example/", "b@example.jp", "memo"},
        {"Gamma", "ug", "pg", "", "", ""},
    };
    inline static const QString kChangeForm = QStringLiteral("データ変更");

  protected:
    using Answer = ModalAnswerer::Answer;

    // Lets events through until done() or until ms have passed; returns done().
    static bool runUntil(const std::function<bool()>& done, int ms = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    ProgramLock& lock() const { return form->programLock(); }
    LockView& view() const { return lock().view(); }

    // An answer that asks for the lock from the event loop, as the idle timer or the
    // menu does, while the dialog's exec() runs.
    Answer lockNow() {
        return [this](QWidget*) { editinput::later([this] { lock().requestLock(); }); };
    }

    // Runs a command as a click does, its dialogs answered in turn; returns what they
    // showed.
    QStringList run(const std::function<void()>& command, std::vector<Answer> answers) {
        ModalAnswerer answerer(std::move(answers));
        errordisplay::guarded(form.get(), command);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return answerer.seen();
    }

    void expectLocked() {
        EXPECT_TRUE(lock().isLocked());
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_EQ(grid()->model()->rowCount(), 0);
        EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (ロック中)")))
            << form->windowTitle().toStdString();
        EXPECT_TRUE(view().isVisible());
        EXPECT_EQ(view().geometry(), form->centralWidget()->rect());
        EXPECT_EQ(view().pathLabel->text(), QString::fromStdString(dir.tablePath()));
        for (const char* name : {"Tuika", "DBG", "Jap", "ListTab"})
            EXPECT_FALSE(part<QWidget>(*form, name)->isEnabled()) << name;
        for (const char* name :
             {"N5", "N2", "P1", "ChangeMasterPassword", "RestoreBackup", "Var", "LockAction"})
            EXPECT_FALSE(part<QAction>(*form, name)->isEnabled()) << name;
        EXPECT_TRUE(part<QAction>(*form, "Exit1")->isEnabled());
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), "");
    }

    // Types a password into the lock view, asks to unlock and waits while it is tried.
    void unlockWith(const QString& password, bool byReturn = false) {
        editinput::commitText(view().passwordBox, password);
        if (byReturn)
            editinput::pressKey(view().passwordBox, Qt::Key_Return);
        else
            view().unlockButton->click();
        EXPECT_TRUE(runUntil([&] { return !lock().unlocking(); }, 10000));
    }
};
