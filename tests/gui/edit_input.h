#pragma once

// What a user does to the editing forms from a test: keys, input-method commits, clicks
// on the grid, and answers for ModalAnswerer that act on a given form.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <ostream>

#include "dbctrl/DBGrid.h"
#include "support/gui/ModalAnswerer.h"

// Readable failure output for Qt text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace editinput {

inline void pressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// Types text one key at a time; "\n" is the Return key.
inline void typeKeys(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        if (c == QChar('\n'))
            pressKey(w, Qt::Key_Return);
        else
            pressKey(w, c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
                     Qt::NoModifier, QString(c));
    }
}

// What an input method hands over when the user confirms a composition (Japanese input).
inline void commitText(QWidget* w, const QString& text) {
    QInputMethodEvent preedit(text, {});
    QApplication::sendEvent(w, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(w, &commit);
}

// Selects everything in a box and deletes it with Backspace, as a user would.
inline void clearByKeys(QWidget* w) {
    pressKey(w, Qt::Key_A, Qt::ControlModifier);
    pressKey(w, Qt::Key_Backspace);
}

// Runs fn from the event loop, after the current answer has returned: a click that opens
// another dialog must not run inside ModalAnswerer's own timer.
inline void later(std::function<void()> fn) {
    QTimer::singleShot(0, qApp, std::move(fn));
}

// An answer that expects the form of class Form to be the modal dialog.
template <class Form>
ModalAnswerer::Answer on(std::function<void(Form*)> step) {
    return [step](QWidget* modal) {
        auto* form = qobject_cast<Form*>(modal);
        ASSERT_NE(form, nullptr) << modal->windowTitle().toStdString();
        step(form);
    };
}

// The form's own controls in the order Tab visits them, starting from the first.
inline QStringList tabOrder(QWidget* form) {
    QStringList order;
    QWidget* w = form;
    do {
        w = w->nextInFocusChain();
        if (w->parentWidget() == form && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
    } while (w != form);
    return order;
}

// A left click on a grid cell, as the user highlights a row.
inline void clickRow(DBGrid* grid, int row) {
    const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &release);
}

}  // namespace editinput
