#include "app/AboutDialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "widgets/CloseBoxOnly.h"

AboutDialog::AboutDialog(QWidget* owner, const QString& tableFolder, const QString& settingsFolder)
    : QDialog(owner) {
    setupUi(this);
    // A fixed dialog: title bar with a close box only.
    CloseBoxOnly::apply(this, Qt::Dialog);
    showFolders(tableFolder, settingsFolder);
    ProductName->adjustSize();
    Version->adjustSize();
    CloseBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    CloseBtn->setFocus();
}

void AboutDialog::showFolders(const QString& tableFolder, const QString& settingsFolder) {
    TableFolder->setText(QStringLiteral("DBファイルの場所: ") +
                         QDir::toNativeSeparators(tableFolder));
    QLabel* last = TableFolder;
    if (settingsFolder != tableFolder) {
        SettingsFolder->setText(QStringLiteral("設定ファイルの場所: ") +
                                QDir::toNativeSeparators(settingsFolder));
        last = SettingsFolder;
    } else {
        SettingsFolder->hide();
    }
    int right = Panel1->width() - 8;
    for (QLabel* line : {TableFolder, SettingsFolder}) {
        line->adjustSize();
        if (line->isVisibleTo(this)) right = std::max(right, line->geometry().right() + 1);
    }
    // The panel keeps its margins around the lines; the box keeps its margins around it.
    Panel1->resize(right + 8, last->geometry().bottom() + 1 + 8);
    setFixedSize(Panel1->geometry().right() + 1 + 9, Panel1->geometry().bottom() + 1 + 7);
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
