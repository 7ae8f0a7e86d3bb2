#include "lockscreen/AutoLock.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
            return true;
        default:
            return false;
    }
}

// A name that no bus answers to: stands for "no bus".
QDBusConnection noBus() {
    return QDBusConnection(QStringLiteral("vantry-no-bus"));
}

}  // namespace

AutoLock::AutoLock(QObject* parent)
    : AutoLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent) {}

AutoLock::AutoLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                   QObject* parent)
    : QObject(parent),
      sessionBus_(sessionBus.isConnected() ? sessionBus : noBus()),
      systemBus_(systemBus.isConnected() ? systemBus : noBus()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AutoLock::idleCheck);
    QCoreApplication::instance()->installEventFilter(this);
    watchBuses();
    restart();
}

AutoLock::~AutoLock() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void AutoLock::setIdleTimeoutMs(int ms) {
    idleMs_ = ms < 0 ? 0 : ms;
    restart();
}

void AutoLock::restart() {
    waitingForInput_ = false;
    sinceInput_.start();
    if (idleMs_ > 0)
        timer_.start(idleMs_);
    else
        timer_.stop();
}

bool AutoLock::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) {
        // Only the time is noted here: this runs for every event the application sees.
        sinceInput_.start();
        if (waitingForInput_) restart();
    }
    return QObject::eventFilter(watched, event);
}

void AutoLock::idleCheck() {
    if (idleMs_ <= 0) return;
    const qint64 idle = sinceInput_.elapsed();
    if (idle < idleMs_) {
        timer_.start(static_cast<int>(idleMs_ - idle));
        return;
    }
    waitingForInput_ = true;
    emit lockRequested();
}

void AutoLock::watchBuses() {
    if (sessionBus_.isConnected()) {
        // From any sender and object: KDE sends on two paths, GNOME has its own interface.
        for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            sessionBus_.connect(QString(), QString(), QString::fromLatin1(interface),
                                QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverChanged(bool)));
    }
    if (systemBus_.isConnected()) watchLogind();
}

void AutoLock::watchLogind() {
    // Every session sleeps with the machine: no need to know which one is ours.
    systemBus_.connect(kLogindService, kLogindPath, kLogindManager,
                       QStringLiteral("PrepareForSleep"), this, SLOT(preparingForSleep(bool)));
    // Asked without waiting: the answer may be slow, and the program does not wait for it.
    QDBusMessage ask = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                      QStringLiteral("GetSessionByPID"));
    ask << static_cast<uint>(getpid());
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) return;  // not in a logind session
                sessionPath_ = reply.value().path();
                systemBus_.connect(kLogindService, sessionPath_,
                                   QStringLiteral("org.freedesktop.login1.Session"),
                                   QStringLiteral("Lock"), this, SLOT(sessionLocked()));
            });
}

void AutoLock::screenSaverChanged(bool active) {
    if (active) emit lockRequested();
}

void AutoLock::sessionLocked() {
    emit lockRequested();
}

void AutoLock::preparingForSleep(bool sleeping) {
    // False comes on waking up: by then the lock is already there.
    if (sleeping) emit lockRequested();
}
