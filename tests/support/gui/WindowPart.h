#pragma once

#include <QMetaObject>

class QObject;
class QWidget;

// A control, menu or command of a window, found by its object name as users and tests
// know it (DBG, Tuika, N2, ...). Only the window's own parts are searched: the dialogs it
// opened are windows of their own, and the change form has a button named Henkou too. A
// name that is missing, or held by two parts of type, fails the test and throws.
QObject* windowPart(const QWidget& window, const char* objectName, const QMetaObject& type);

template <class T>
T* part(const QWidget& window, const char* objectName) {
    return static_cast<T*>(windowPart(window, objectName, T::staticMetaObject));
}
