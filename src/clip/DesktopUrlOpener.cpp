#include "clip/DesktopUrlOpener.h"

#include <QProcess>

void DesktopUrlOpener::open(const QString& target) {
    // An empty field names nothing to open; xdg-open would only report a usage error.
    if (target.isEmpty()) return;
    // Whatever opens the target reports its own trouble; like a link the desktop cannot
    // open, a failed start is not ours to announce.
    static_cast<void>(QProcess::startDetached(QStringLiteral("xdg-open"), {target}));
}
