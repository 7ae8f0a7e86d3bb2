/*
 * Sends a left-button event straight to a widget.
 */
#include "support/gui/MouseInput.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void sendMouse(QWidget* target, QEvent::Type type) {
    const QPointF at(target->rect().center());
    const bool press = type == QEvent::MouseButtonPress;
    // The second button argument is the state after the event: held after a press, none after a
    // release.
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
