#pragma once

#include <QEvent>

class QWidget;

// A left-button press or release at the middle of target, as a hand gives it.
void sendMouse(QWidget* target, QEvent::Type type);
