#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace errordisplay {

// The application's title: the program file's base name up to its first full stop,
// every letter after the first in lower case.
QString applicationTitle();

// The text shown for an error: a full stop is added when the last character sorts
// after ".".
QString messageText(const QString& message);

// Shows an error in a stop-icon box under the application's title.
void show(QWidget* owner, const std::exception& error);

// Runs a handler; an error ends it and is shown.
void guarded(QWidget* owner, const std::function<void()>& handler);

// The program's own warnings: caption "警告", stop icon, one OK button.
void warn(QWidget* owner, const QString& text);

}  // namespace errordisplay
