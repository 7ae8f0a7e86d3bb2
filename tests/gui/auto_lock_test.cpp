/*
 * Tests when AutoLock asks for a lock: after a time without input, and on desktop signals that
 * arrive over D-Bus. The requests are only counted, nothing is really locked. Timing is real, with
 * periods of a few dozen milliseconds, and the event loop has to be pumped for timers and bus
 * messages to get through. The bus tests start their own dbus-daemon and answer for logind from
 * this same process, so they do not depend on the desktop's state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "lockscreen/AutoLock.h"

namespace {

// Sleeping instead would hold back the very timers under test, as they fire only while events are
// processed.
void runFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Stops as soon as done() holds, so the limit costs time only on failure. done() is asked once
// more at the end, which counts a change made in the last pass.
bool runUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// No connection was ever made under this name, so the object is a disconnected one and only the
// idle timer can raise requests.
QDBusConnection noBus() {
    return QDBusConnection(QStringLiteral("test-no-bus"));
}

// An idle watcher without buses, counting its requests.
class AutoLockTest : public testing::Test {
  protected:
    void SetUp() override {
        lock = std::make_unique<AutoLock>(noBus(), noBus());
        QObject::connect(lock.get(), &AutoLock::lockRequested, [this] { ++requests; });
    }

    QWidget widget;
    std::unique_ptr<AutoLock> lock;
    int requests = 0;
};

// One kind of user input, sent as a synthetic event to the given widget.
struct Input {
    const char* what;
    std::function<void(QWidget*)> send;
};

// The lock is never told of the widget that receives these, so it has to notice input anywhere in
// the application.
const Input kInputs[] = {
    {"key",
     [](QWidget* w) {
         QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
         QApplication::sendEvent(w, &e);
     }},
    {"mouse move",
     [](QWidget* w) {
         QMouseEvent e(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
         QApplication::sendEvent(w, &e);
     }},
    {"mouse press",
     [](QWidget* w) {
         QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(w, &e);
     }},
    {"wheel",
     [](QWidget* w) {
         QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(w, &e);
     }},
};

TEST_F(AutoLockTest, RequestsALockOnceAfterTheIdlePeriod) {
    // The default is five minutes, 300000 ms.
    EXPECT_EQ(lock->idleTimeoutMs(), 5 * 60 * 1000);
    lock->setIdleTimeoutMs(100);
    runFor(50);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(runUntil([&] { return requests > 0; }));
    // Three further periods without input, in which a repeating timer would have asked again.
    runFor(300);
    EXPECT_EQ(requests, 1) << "an ignored request is not repeated without input";
}

TEST_F(AutoLockTest, EachKindOfInputPutsTheLockOff) {
    for (const Input& input : kInputs) {
        // Clears the request that ended the previous kind's round.
        requests = 0;
        lock->setIdleTimeoutMs(150);
        // The 400 ms are well over two periods of 150, while each gap of 50 stays below one. A
        // kind that was not noticed would bring a request during the loop.
        for (int i = 0; i < 8; ++i) {  // 400 ms of input, every 50 ms
            runFor(50);
            input.send(&widget);
        }
        EXPECT_EQ(requests, 0) << input.what;
        EXPECT_TRUE(runUntil([&] { return requests > 0; })) << input.what;
    }
}

TEST_F(AutoLockTest, InputAfterARequestStartsCountingAgain) {
    lock->setIdleTimeoutMs(80);
    ASSERT_TRUE(runUntil([&] { return requests == 1; }));
    kInputs[0].send(&widget);
    // Half a period after the key: the count began anew, so the second request is not due yet.
    runFor(40);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(runUntil([&] { return requests == 2; }));
}

TEST_F(AutoLockTest, RestartGivesAWholeNewPeriod) {
    lock->setIdleTimeoutMs(150);
    runFor(100);
    lock->restart();
    // 200 ms have passed in all, more than the period of 150, but only 100 since the restart.
    // Without it the request would have come 50 ms into this wait.
    runFor(100);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(runUntil([&] { return requests == 1; }));
}

TEST_F(AutoLockTest, ZeroTurnsTheTimerOff) {
    lock->setIdleTimeoutMs(50);
    // The period of 50 ms is already running, so zero must stop it as well as start no new one.
    // The wait below covers five such periods.
    lock->setIdleTimeoutMs(0);
    runFor(250);
    EXPECT_EQ(requests, 0);
}

TEST(AutoLockDesktopTest, WorksOnWhateverBusesTheDesktopHas) {
    // Under the tests there may be no session or system bus at all; the timer still works.
    AutoLock lock;
    int requests = 0;
    QObject::connect(&lock, &AutoLock::lockRequested, [&] { ++requests; });
    lock.setIdleTimeoutMs(50);
    EXPECT_TRUE(runUntil([&] { return requests == 1; }));
}

// A private bus standing in for both the session bus and the system bus, with a
// stand-in for logind's manager that places this process in session "1".
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public slots:
    // The slot's name is the D-Bus method name a caller uses, so it cannot be renamed freely. The
    // process id is kept for the test to compare.
    QDBusObjectPath GetSessionByPID(uint pid) {
        asked = pid;
        // logind escapes a leading digit in its object paths: "1" has the code 0x31 and becomes
        // _31.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_31"));
    }

  public:
    uint asked = 0;
};

// Gives AutoLock a real but private bus. One connection is the lock's, the other plays the
// desktop, so each signal travels through the daemon as it would between two programs.
class AutoLockBusTest : public testing::Test {
  protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForReadyRead(5000));
        // With --print-address the daemon writes its address as a line on standard output, which
        // is both the sign that it is up and the way to reach it.
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        watched = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("watched")));
        sender = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("sender")));
        ASSERT_TRUE(watched->isConnected());
        ASSERT_TRUE(sender->isConnected());
        ASSERT_TRUE(sender->registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                           QDBusConnection::ExportAllSlots));
        // The name is taken before the lock is built, so that its question about the session finds
        // someone to answer.
        ASSERT_TRUE(sender->registerService(QStringLiteral("org.freedesktop.login1")));

        lock = std::make_unique<AutoLock>(*watched, *watched);
        // With the idle timer off, every request counted comes from a signal.
        lock->setIdleTimeoutMs(0);
        QObject::connect(lock.get(), &AutoLock::lockRequested, [this] { ++requests; });
        ASSERT_TRUE(runUntil([&] { return !lock->sessionPath().isEmpty(); }));
    }
    // The lock goes before the connections it listens on, and the daemon last. This also runs
    // after a skipped SetUp, when the pointers are null and the daemon was never started.
    void TearDown() override {
        lock.reset();
        watched.reset();
        sender.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("watched"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }
    // Broadcasts from the sender's connection. The signal is only sent here; the lock gets it once
    // the caller processes events.
    void signal(const char* path, const char* interface, const char* name, QVariantList args) {
        QDBusMessage m = QDBusMessage::createSignal(
            QString::fromLatin1(path), QString::fromLatin1(interface), QString::fromLatin1(name));
        m.setArguments(args);
        ASSERT_TRUE(sender->send(m));
    }

    QProcess bus;
    FakeLogind logind;
    std::unique_ptr<QDBusConnection> watched;
    std::unique_ptr<QDBusConnection> sender;
    std::unique_ptr<AutoLock> lock;
    int requests = 0;
};

// A signal as some desktop sends it, and whether it must bring a request.
struct BusSignal {
    const char* what;
    const char* path;
    const char* interface;
    const char* name;
    QVariantList args;
    bool locks;
};

TEST_F(AutoLockBusTest, ScreenLocksOfThisSessionAndSleepRequestALock) {
    // The lock must have asked about its own process, not some other session's.
    EXPECT_EQ(logind.asked, static_cast<uint>(getpid()));
    EXPECT_EQ(lock->sessionPath(), QStringLiteral("/org/freedesktop/login1/session/_31"));
    // Rows that must not lock differ from a locking one in a single respect: the argument, the
    // object path or the signal's name. This shows that the lock looks at each of them.
    const BusSignal busSignals[] = {
        {"screen saver on",
         "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         true},
        {"screen saver on, KDE's short path",
         "/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         true},
        {"GNOME screen saver on",
         "/org/gnome/ScreenSaver",
         "org.gnome.ScreenSaver",
         "ActiveChanged",
         {true},
         true},
        {"screen saver off",
         "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {false},
         false},
        {"logind locks this session",
         "/org/freedesktop/login1/session/_31",
         "org.freedesktop.login1.Session",
         "Lock",
         {},
         true},
        {"logind locks another session",
         "/org/freedesktop/login1/session/_32",
         "org.freedesktop.login1.Session",
         "Lock",
         {},
         false},
        {"logind unlocks this session",
         "/org/freedesktop/login1/session/_31",
         "org.freedesktop.login1.Session",
         "Unlock",
         {},
         false},
        {"the machine is about to sleep",
         "/org/freedesktop/login1",
         "org.freedesktop.login1.Manager",
         "PrepareForSleep",
         {true},
         true},
        {"the machine has woken up",
         "/org/freedesktop/login1",
         "org.freedesktop.login1.Manager",
         "PrepareForSleep",
         {false},
         false},
        {"sleep announced on another object",
         "/org/freedesktop/login1/session/_31",
         "org.freedesktop.login1.Manager",
         "PrepareForSleep",
         {true},
         false},
    };
    for (const BusSignal& s : busSignals) {
        requests = 0;
        signal(s.path, s.interface, s.name, s.args);
        if (s.locks)
            EXPECT_TRUE(runUntil([&] { return requests == 1; })) << s.what;
        else
            runFor(200);
        // After a locking signal this rejects a second request already counted. For the others,
        // silence can only be watched for a while, hence the fixed 200 ms.
        EXPECT_EQ(requests, s.locks ? 1 : 0) << s.what;
    }
}

}  // namespace

#include "auto_lock_test.moc"
