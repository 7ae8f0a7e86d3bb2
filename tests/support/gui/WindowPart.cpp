/*
 * Walks a window's tree of children for an object of a given name and type, and accepts exactly
 * one match.
 */
#include "support/gui/WindowPart.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QList>
#include <QObject>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace {

void collect(const QObject& parent, const QString& name, const QMetaObject& type,
             QList<QObject*>& found) {
    for (QObject* child : parent.children()) {
        // The cast also accepts subclasses of type; an object of the same name but another type is
        // passed over.
        if (child->objectName() == name && type.cast(child)) found << child;
        // A dialog's controls are its own, not the window's.
        if (!qobject_cast<QDialog*>(child)) collect(*child, name, type, found);
    }
}

}  // namespace

QObject* windowPart(const QWidget& window, const char* objectName, const QMetaObject& type) {
    QList<QObject*> found;
    collect(window, QString::fromUtf8(objectName), type, found);
    if (found.size() == 1) return found.front();
    const std::string what = std::string(found.empty() ? "no " : "more than one ") +
                             type.className() + " named " + objectName + " in " +
                             window.objectName().toStdString();
    // The failure stays recorded even if a caller catches the exception, and the throw spares
    // callers a null check.
    ADD_FAILURE() << what;
    throw std::logic_error(what);
}
