/*
 * Makes workers wait on a future that release() completes, and lets events through while they end.
 */
#include "support/gui/HeldSlowSteps.h"

#include <QApplication>
#include <QElapsedTimer>

#include "widgets/SlowStep.h"

HeldSlowSteps::HeldSlowSteps() {
    // A shared future lets several threads wait on one gate; those that come after release() pass
    // at once.
    SlowStep::setBeforeWorkForTests([opened = gate_.get_future().share()] { opened.wait(); });
}

HeldSlowSteps::~HeldSlowSteps() {
    finish();
    SlowStep::setBeforeWorkForTests({});
}

void HeldSlowSteps::release() {
    // A promise can be fulfilled just once, and finish() releases again after a test has.
    if (released_) return;
    released_ = true;
    gate_.set_value();
}

bool HeldSlowSteps::finish() {
    release();
    const bool ended = letEventsThroughUntil([] { return SlowStep::threadsRunning() == 0; });
    // What the last thread posted before it ended.
    QApplication::processEvents();
    return ended;
}

bool HeldSlowSteps::letEventsThroughUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
