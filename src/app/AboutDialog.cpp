#include "app/AboutDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "widgets/CloseBoxOnly.h"

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    setupUi(this);
    // A fixed dialog: title bar with a close box only.
    CloseBoxOnly::apply(this, Qt::Dialog);
    setFixedSize(298, 120);
    ProductName->adjustSize();
    Version->adjustSize();
    CloseBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    CloseBtn->setFocus();
}

void AboutDialog::showEvent(QShowEvent* event) {
    // Centred on the screen each time, wherever the main window is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
    // No cancel button: Esc does nothing here.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
