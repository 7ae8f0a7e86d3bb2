#include "exchangeui/ProgressBox.h"

#include "exchangeui/WorkCancelled.h"
#include "widgets/ErrorDisplay.h"

ProgressBox::ProgressBox(QWidget* owner, const QString& label, int delayMs)
    : dialog_(label, QStringLiteral("キャンセル"), 0, 100, owner) {
    dialog_.setWindowTitle(errordisplay::applicationTitle());
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setMinimumDuration(delayMs);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
}

ProgressBox::~ProgressBox() {
    dialog_.close();
}

void ProgressBox::throwIfCancelled() const {
    if (dialog_.wasCanceled()) throw WorkCancelled();
}

Progress ProgressBox::part(int from, int to) {
    return [this, from, to](int done, int total) {
        throwIfCancelled();
        const int value =
            total > 0 ? from + static_cast<int>(static_cast<long long>(done) * (to - from) / total)
                      : to;
        // An unchanged value costs nothing; a changed one lets the dialog show and repaint,
        // and lets through the events that may cancel it.
        dialog_.setValue(value);
        throwIfCancelled();
    };
}

void ProgressBox::set(int percent) {
    throwIfCancelled();
    dialog_.setValue(percent);
    throwIfCancelled();
}
