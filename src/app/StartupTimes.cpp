#include "app/StartupTimes.h"

#include "app/StartupPaint.h"
#include "container/ContainerKey.h"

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

void StartupTimes::setKeyCost(const KdfParams& params) {
    if (enabled_) keyCost_ = params;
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
    // Timed here, after everything that counts: the unlock derives the key inside the
    // store, where it cannot be timed apart from the decryption.
    double kdf = 0;
    if (keyCost_) {
        QElapsedTimer timer;
        timer.start();
        const ContainerKey key = ContainerKey::fresh("startup-times", *keyCost_);
        kdf = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    std::fprintf(out_,
                 "startup-ms dialog=%.3f unlock=%.3f kdf=%.3f window=%.3f open=%.3f paint=%.3f\n",
                 ms(Mark::Start, Mark::DialogShown), ms(Mark::PasswordGiven, Mark::TableOpen), kdf,
                 ms(Mark::TableOpen, Mark::WindowBuilt), ms(Mark::WindowBuilt, Mark::RowsLoaded),
                 ms(Mark::RowsLoaded, Mark::GridPainted));
    std::fflush(out_);
}
