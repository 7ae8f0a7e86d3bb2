#include "widgets/ErrorDisplay.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace errordisplay {

QString applicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    name = name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QString messageText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar('.')) return message + ".";
    return message;
}

void show(QWidget* owner, const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(),
                    messageText(QString::fromUtf8(error.what())), QMessageBox::Ok, owner);
    box.exec();
}

void guarded(QWidget* owner, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        show(owner, e);
    }
}

void warn(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("警告"), text, QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace errordisplay
