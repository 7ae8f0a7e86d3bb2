#include "widgets/StartupPaint.h"

#include <QEvent>
#include <QWidget>

StartupPaint::StartupPaint(QWidget* widget, StartupTimes& times, StartupTimes::Mark mark)
    : QObject(widget), times_(times), mark_(mark) {
    widget->installEventFilter(this);
}

bool StartupPaint::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                times_.mark(mark_);
                deleteLater();
            },
            Qt::QueuedConnection);
    }
    return false;
}
