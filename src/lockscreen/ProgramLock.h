#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class AutoLock;
class LockScreenHost;
class LockView;
class SlowStep;

// Locks the program: every open dialog is closed without storing, cached changes are
// dropped, every query lets go of the table and the open table is closed, which wipes its
// key and the decrypted table; its in-use file stays taken. The window then shows only a
// lock view asking for the master password; unlocking shows the tab that was shown before.
//
// A lock runs from the event loop, so it happens even while a dialog's exec() loop is
// running; command code after such an exec() finds its query closed. Work that pumps
// events while it writes or reads (a progress box is up) is cancelled, which changes
// nothing, and the lock comes as soon as the work has unwound.
class ProgramLock : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kLockedTitle = " (ロック中)";

    explicit ProgramLock(LockScreenHost& host);
    ~ProgramLock() override;

    bool isLocked() const { return locked_; }
    // Locks from the event loop; nothing happens when locked already or when no table
    // file is open.
    void requestLock();
    // Locks now (see requestLock).
    void lock();
    // Locks when the shown table was lost by a failed save (see OpenTable::isLost), so that
    // the user unlocks the file again instead of meeting a list that is gone.
    void lockIfTableLost();
    // Tries the password typed in the lock view; the key is derived on a worker thread
    // while the view says that it is working, and ｷｬﾝｾﾙ there gives up at once.
    void unlock();
    bool unlocking() const;

    // Minutes without input before the program locks; 0 turns the timer off.
    void setIdleMinutes(int minutes);
    AutoLock& autoLock() const { return *autoLock_; }
    LockView& view() const { return *view_; }

  signals:
    void lockedChanged(bool locked);

  private:
    static bool workRunning();
    static void closeDialogs();
    void cancelUnlock();
    void unlocked();

    LockScreenHost& host_;
    std::unique_ptr<AutoLock> autoLock_;
    LockView* view_;
    SlowStep* unlocking_;
    QTimer retry_;
    bool locked_ = false;
    bool locking_ = false;
    // The title before the lock, to put back on unlock.
    QString title_;
};
