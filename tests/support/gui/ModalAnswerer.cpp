/*
 * Looks for the active modal widget from a timer, which also fires in the event loop a dialog
 * runs, so a test step blocked in that dialog still gets its answer. Each answered dialog is noted
 * in seen_, and so is one that had to be closed, marked as unexpected.
 */
#include "support/gui/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "widgets/ErrorDisplay.h"

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers, int timeoutMs)
    : answers_(std::move(answers)), timeoutMs_(timeoutMs) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
}

void ModalAnswerer::poll() {
    // Time is counted in timer intervals: 5000 ms are 1000 polls.
    elapsed_ += timer_.interval();
    QWidget* modal = QApplication::activeModalWidget();
    // A progress box asks nothing: it goes with its work, whenever that shows it.
    if (!modal || qobject_cast<QProgressDialog*>(modal)) return;
    // A dialog that has had its answer gets time to close.
    if (modal == last_ && elapsed_ < timeoutMs_) return;
    if (modal != last_ && answered_ < static_cast<int>(answers_.size())) {
        last_ = modal;
        QString what = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            what += QStringLiteral("|") + box->text();
        seen_ << what;
        elapsed_ = 0;
        answers_[answered_++](modal);
        return;
    }
    // Nothing left to answer with, or the dialog did not react in time.
    seen_ << QStringLiteral("unexpected:") + modal->windowTitle();
    last_ = nullptr;
    elapsed_ = 0;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// Must match the form poll() records, title and text joined by "|".
QString ModalAnswerer::errorBox(const QString& message) {
    return errordisplay::applicationTitle() + QStringLiteral("|") +
           errordisplay::messageText(message);
}

ModalAnswerer::Answer ModalAnswerer::pressOk() {
    return pressButton(QMessageBox::Ok);
}

ModalAnswerer::Answer ModalAnswerer::pressButton(int standardButton) {
    return [standardButton](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // An answer that does not fit the dialog does nothing; poll() then closes the dialog after
        // the timeout.
        if (!box) return;
        if (QAbstractButton* b =
                box->button(static_cast<QMessageBox::StandardButton>(standardButton)))
            b->click();
    };
}

ModalAnswerer::Answer ModalAnswerer::reject() {
    return [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    };
}
