#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>
#include <QTimer>

// The one way the program puts text on the clipboard. Each copy is marked as a secret,
// so that clipboard managers that honour the mark keep no history of it, and goes to the
// clipboard only; the selection (X11's primary, pasted by the middle button) is used too
// when asked for and the system has one. After a timeout the guard clears whichever of
// them still holds exactly the copied text; what anyone copied there since is left
// alone.
class ClipboardGuard : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultTimeoutMs = 10000;
    // The MIME type and value that ask clipboard managers to keep no history.
    static const char* const kHintFormat;
    static const char* const kHintValue;

    explicit ClipboardGuard(QObject* parent = nullptr);

    // Milliseconds from a copy to the clearing; 0 keeps copies until replaced. A change
    // applies from the next copy on.
    void setTimeoutMs(int ms);
    int timeoutMs() const { return timeoutMs_; }

    // Whether copies go to the selection as well; off by default. A change applies from
    // the next copy on.
    void setSelectionUsed(bool used) { selectionUsed_ = used; }
    bool selectionUsed() const { return selectionUsed_; }

    // Replaces the clipboard's (and, when used, the selection's) contents by text and
    // starts the timeout again.
    void copy(const QString& text);

    // Clears the clipboard and the selection where they still hold the last copy, and
    // forgets it. True when anything was cleared. Meant for the timeout, the lock and
    // closing.
    bool clearIfOurs();

  signals:
    // The guard has just emptied the clipboard or the selection.
    void cleared();

  private:
    QList<QClipboard::Mode> modes() const;

    QTimer timer_;
    QString copied_;
    bool holding_ = false;
    bool selectionUsed_ = false;
    // The modes the last copy went to, so that it is cleared where it is.
    QList<QClipboard::Mode> copiedTo_;
    int timeoutMs_ = kDefaultTimeoutMs;
};
