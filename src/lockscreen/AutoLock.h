#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QDBusObjectPath;

// Says when the program should lock: after a period without key, mouse or wheel input
// anywhere in the application, when the desktop session locks its screen (the
// freedesktop or GNOME screen saver turning on, or logind's Lock for this session), and
// when the machine is about to suspend or hibernate (logind's PrepareForSleep).
// Without a session or system bus only the idle timer works.
class AutoLock : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultIdleMs = 5 * 60 * 1000;

    // Watches the buses of the desktop session.
    explicit AutoLock(QObject* parent = nullptr);
    // Watches the given buses instead; a disconnected one is left out.
    AutoLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
             QObject* parent = nullptr);
    ~AutoLock() override;

    // Milliseconds without input before a lock is requested; 0 turns the timer off.
    // Counting starts again from now.
    void setIdleTimeoutMs(int ms);
    int idleTimeoutMs() const { return idleMs_; }

    // Starts counting the idle period again, as after an unlock.
    void restart();

    // This session's logind object once it is known; empty before or without logind.
    const QString& sessionPath() const { return sessionPath_; }

  signals:
    // Lock now. After an idle request the timer waits for new input before it counts
    // again, so an ignored request is not repeated until the user has come and gone.
    void lockRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void screenSaverChanged(bool active);
    void sessionLocked();
    void preparingForSleep(bool sleeping);

  private:
    void watchBuses();
    void watchLogind();
    void idleCheck();

    QDBusConnection sessionBus_;
    QDBusConnection systemBus_;
    QTimer timer_;
    QElapsedTimer sinceInput_;
    int idleMs_ = kDefaultIdleMs;
    bool waitingForInput_ = false;
    QString sessionPath_;
};
