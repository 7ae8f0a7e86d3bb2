#include "lockscreen/ProgramLock.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScopeGuard>
#include <memory>
#include <string_view>

#include "container/TableFileError.h"
#include "lockscreen/AutoLock.h"
#include "lockscreen/LockScreenHost.h"
#include "lockscreen/LockView.h"
#include "store/DbError.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/SlowStep.h"

namespace {

// A lock that cancelled running work comes again once the work's progress box is gone,
// as soon as control is back in an event loop.
constexpr int kRetryMs = 0;
// More dialogs than any command opens at once: a dialog that will not close cannot
// keep the lock going round for ever.
constexpr int kMostDialogs = 32;

// Every progress box that exists, shown, not yet shown or already cancelled: each one
// stands for work that still holds the table.
QList<QProgressDialog*> progressBoxes() {
    QList<QProgressDialog*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QProgressDialog*>(w)) boxes << box;
    return boxes;
}

}  // namespace

ProgramLock::ProgramLock(LockScreenHost& host)
    : host_(host),
      autoLock_(std::make_unique<AutoLock>()),
      view_(new LockView(&host.lockedArea())),
      unlocking_(new SlowStep(this)) {
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &ProgramLock::lock);
    connect(autoLock_.get(), &AutoLock::lockRequested, this, &ProgramLock::requestLock);
    connect(view_, &LockView::unlockRequested, this, &ProgramLock::unlock);
    connect(view_, &LockView::cancelRequested, this, &ProgramLock::cancelUnlock);
}

ProgramLock::~ProgramLock() = default;

void ProgramLock::setIdleMinutes(int minutes) {
    autoLock_->setIdleTimeoutMs(minutes <= 0 ? 0 : minutes * 60 * 1000);
}

void ProgramLock::requestLock() {
    if (locked_) return;
    // Not inside the caller: a menu, a timer or a bus message may be anywhere in a
    // command, and the lock closes that command's dialogs.
    QTimer::singleShot(0, this, &ProgramLock::lock);
}

bool ProgramLock::workRunning() {
    return !progressBoxes().isEmpty();
}

void ProgramLock::closeDialogs() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) break;
    }
    // From the top down: each dialog's own cancel runs after the ones it opened are gone,
    // and while the table is still open, so an add form can drop its new row.
    QWidget* last = nullptr;
    for (int i = 0; i < kMostDialogs; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (modal == last) {
            modal->hide();
            continue;
        }
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void ProgramLock::lockIfTableLost() {
    if (host_.shownTable().isLost()) requestLock();
}

void ProgramLock::lock() {
    if (locked_ || locking_) return;
    const OpenTable& table = host_.shownTable();
    if (!table.isOpen() && !table.isLost()) return;
    if (workRunning()) {
        // The work stops at its next progress step and unwinds as after an error,
        // changing nothing; its box goes with it, and then the lock comes.
        for (QProgressDialog* box : progressBoxes()) {
            connect(box, &QObject::destroyed, &retry_, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
            box->cancel();
        }
        return;
    }
    locking_ = true;
    const auto done = qScopeGuard([this] { locking_ = false; });

    closeDialogs();
    host_.rememberView();
    // Cached changes go with the queries; then nothing but the open table holds the
    // table, and closing it wipes the key and the decrypted table.
    host_.releaseTable();
    locked_ = true;

    host_.disableCommands(*view_);
    title_ = host_.title();
    host_.setTitle(title_ + QString::fromUtf8(kLockedTitle));
    view_->showFor(QString::fromStdString(table.path()));
    emit lockedChanged(true);
}

bool ProgramLock::unlocking() const {
    return unlocking_->running();
}

void ProgramLock::unlock() {
    if (!locked_ || unlocking()) return;
    auto password = std::make_shared<SecureBuffer>(view_->takePassword());
    view_->showWorking();
    // The worker builds the table from the file alone; only this thread gives it to the
    // window, and a table built after ｷｬﾝｾﾙ is dropped unseen.
    auto built = std::make_shared<std::shared_ptr<TableFile>>();
    unlocking_->start(
        [path = host_.shownTable().path(), password, built]() -> SlowStep::Handover {
            auto table = TableFile::unlock(
                path, std::string_view(reinterpret_cast<const char*>(password->data()),
                                       password->size()));
            return [table, built] { *built = table; };
        },
        [this, built](const SlowStep::Handover& handover) {
            QString error;
            try {
                handover();
                host_.adoptTable(std::move(*built));
                unlocked();
                return;
            } catch (const WrongPassword&) {
                error = QString::fromUtf8(dbtext::kWrongPassword);
            } catch (const std::exception& e) {
                // The file was replaced or damaged meanwhile: say so and stay locked.
                error = errordisplay::messageText(QString::fromStdString(e.what()));
            }
            view_->showError(error);
        });
}

void ProgramLock::cancelUnlock() {
    unlocking_->abandon();
    view_->showAsking();
    view_->passwordBox->setFocus();
}

void ProgramLock::unlocked() {
    locked_ = false;
    view_->hide();
    host_.restoreCommands();
    host_.setTitle(title_);
    host_.restoreView();
    autoLock_->restart();
    emit lockedChanged(false);
}
