#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

// Answers the modal dialogs that a test step opens. Whenever the active modal widget
// changes (a dialog opens, or one closes and uncovers another), it is handed to the next
// answer in turn; a dialog left open after the answers have run out, or still
// open after a timeout, is closed so that a broken test fails instead of hanging.
// Progress boxes are left alone: they ask nothing and close with their work.
class ModalAnswerer {
  public:
    using Answer = std::function<void(QWidget* modal)>;
    explicit ModalAnswerer(std::vector<Answer> answers, int timeoutMs = 5000);
    ~ModalAnswerer();

    // What each answered dialog showed: window title, then its text if it has one.
    const QStringList& seen() const { return seen_; }
    int answered() const { return answered_; }

    // What seen() records for the application's error display showing message.
    static QString errorBox(const QString& message);

    // Common answers.
    static Answer pressOk();
    static Answer pressButton(int standardButton);
    static Answer reject();

  private:
    void poll();

    std::vector<Answer> answers_;
    QTimer timer_;
    QPointer<QWidget> last_;  // cleared when it is destroyed: a new box may reuse its address
    int answered_ = 0;
    int elapsed_ = 0;
    int timeoutMs_;
    QStringList seen_;
};
