#include "widgets/StartupTimes.h"

#include "widgets/StartupPaint.h"

StartupTimes& StartupTimes::program() {
    static StartupTimes times(qgetenv("VANTRY_STARTUP_TIMES") == "1", stderr);
    return times;
}

StartupTimes::StartupTimes(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {
    if (enabled_) clock_.start();
}

void StartupTimes::mark(Mark m) {
    if (enabled_) markAt(m, clock_.nsecsElapsed());
}

void StartupTimes::markAt(Mark m, qint64 nsecs) {
    if (!enabled_) return;
    at_[static_cast<std::size_t>(m)] = nsecs;
    if (m == Mark::GridPainted) write();
}

void StartupTimes::setKeyDerivation(double ms) {
    if (enabled_) keyDerivationMs_ = ms;
}

void StartupTimes::markFirstPaint(QWidget* widget, Mark m) {
    if (enabled_) new StartupPaint(widget, *this, m);
}

double StartupTimes::ms(Mark from, Mark to) const {
    return static_cast<double>(*at_[static_cast<std::size_t>(to)] -
                               *at_[static_cast<std::size_t>(from)]) /
           1e6;
}

void StartupTimes::write() {
    if (written_) return;
    for (const auto& at : at_)
        if (!at) return;
    written_ = true;
    std::fprintf(out_,
                 "startup-ms dialog=%.3f unlock=%.3f kdf=%.3f window=%.3f open=%.3f paint=%.3f\n",
                 ms(Mark::Start, Mark::DialogShown), ms(Mark::PasswordGiven, Mark::TableOpen),
                 keyDerivationMs_, ms(Mark::TableOpen, Mark::WindowBuilt),
                 ms(Mark::WindowBuilt, Mark::RowsLoaded), ms(Mark::RowsLoaded, Mark::GridPainted));
    std::fflush(out_);
}
