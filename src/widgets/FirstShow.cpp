#include "widgets/FirstShow.h"

#include <QEvent>
#include <QWidget>

#include "widgets/ErrorDisplay.h"

FirstShow::FirstShow(QWidget* window, std::function<void()> sequence)
    : QObject(window), window_(window), sequence_(std::move(sequence)) {
    window->installEventFilter(this);
}

bool FirstShow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show && !done_) {
        done_ = true;
        window_->removeEventFilter(this);
        errordisplay::guarded(window_, sequence_);
    }
    return QObject::eventFilter(watched, event);
}
