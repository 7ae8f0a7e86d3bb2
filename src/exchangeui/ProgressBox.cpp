#include "exchangeui/ProgressBox.h"

#include "widgets/ErrorDisplay.h"

ProgressBox::ProgressBox(QWidget* owner, const QString& label)
    : dialog_(label, QString(), 0, 100, owner) {
    dialog_.setWindowTitle(errordisplay::applicationTitle());
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setMinimumDuration(400);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
}

ProgressBox::~ProgressBox() {
    dialog_.close();
}

Progress ProgressBox::part(int from, int to) {
    return [this, from, to](int done, int total) {
        const int value =
            total > 0 ? from + static_cast<int>(static_cast<long long>(done) * (to - from) / total)
                      : to;
        // An unchanged value costs nothing; a changed one lets the dialog show and repaint.
        dialog_.setValue(value);
    };
}

void ProgressBox::set(int percent) {
    dialog_.setValue(percent);
}
