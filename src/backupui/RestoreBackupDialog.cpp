/*
 * Lists the backups of a table file, unlocks a chosen one on a worker thread and hands it to the
 * restore callback. fillList() builds one row per entry of entries_ in the same order, so a row
 * number is also an index into entries_. An unlock runs from unlockChosen() through step_ to
 * received() and ends in unlocked_, keyed by path; restoreChosen() goes on only for a path found
 * there. chosenChanged() works out the buttons from the highlighted row, unlocked_ and working().
 */
#include "backupui/RestoreBackupDialog.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "container/SecureBuffer.h"
#include "container/TableFileError.h"
#include "store/BackupFailed.h"
#include "store/TableFile.h"
#include "ui_RestoreBackupDialog.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/PasswordCopies.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"
#include "widgets/YesNoQuestion.h"

namespace {

enum Column { kTimeColumn = 0, kSizeColumn = 1, kCountColumn = 2 };

// The seconds are shown as local time. The list and the question before a restore both use this
// text, so the user sees the same time in each.
QString madeText(std::time_t made) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(made))
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Units step by 1024 and show one decimal above bytes: 1023 stays in bytes, 1536 reads "1.5 KB"
// and 1048576 reads "1.0 MB".
QString sizeText(std::uint64_t size) {
    if (size < 1024) return QStringLiteral("%1 バイト").arg(size);
    if (size < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(size) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(size) / (1024.0 * 1024.0), 0, 'f', 1);
}

bool askToRestore(QWidget* owner, const QString& made) {
    return yesnoquestion::ask(
        owner, {QStringLiteral("バックアップから戻す"),
                QStringLiteral("テーブルファイルを %1 のバックアップで置き換えます。\n"
                               "いまのテーブルファイルは、元に戻せるようにバックアップとして"
                               "残ります。\n戻したあとのマスターパスワードは、このバックアップの"
                               "ものです。\n\n置き換えますか?")
                    .arg(made)});
}

}  // namespace

// step_ is created in the initialiser list because fillList(), at the end of the body, already
// asks working() through chosenChanged().
RestoreBackupDialog::RestoreBackupDialog(const std::string& tablePath, Restore restore,
                                         QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::RestoreBackupDialog>()),
      step_(new SlowStep(this)),
      tablePath_(tablePath),
      restore_(std::move(restore)) {
    ui_->setupUi(this);
    CloseBoxOnly::apply(this, Qt::Dialog);
    workingLine_ = new WorkingLine(this);
    // Under the password row, where the error shows too.
    ui_->mainLayout->insertWidget(ui_->mainLayout->indexOf(ui_->ErrorLabel), workingLine_);
    ui_->FolderLabel->setText(QStringLiteral("バックアップフォルダー: ") +
                              QString::fromStdString(TableBackups::folderOf(tablePath_)));
    QHeaderView* header = ui_->BackupList->header();
    // The time column takes the spare width. The last section has to give up its own stretching
    // below, or the count column would grow as well.
    header->setSectionResizeMode(kTimeColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kSizeColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kCountColumn, QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    // This also fires while fillList() clears and refills the list, so chosenChanged() must cope
    // with no current row.
    connect(ui_->BackupList, &QTreeWidget::currentItemChanged, this,
            &RestoreBackupDialog::chosenChanged);
    connect(ui_->UnlockButton, &QPushButton::clicked, this, &RestoreBackupDialog::unlockChosen);
    // Enter in the box does not pass through UnlockButton, so unlockChosen() checks for itself
    // whether an unlock may start.
    connect(ui_->PasswordBox, &QLineEdit::returnPressed, this, &RestoreBackupDialog::unlockChosen);
    connect(ui_->RestoreButton, &QPushButton::clicked, this, &RestoreBackupDialog::restoreChosen);
    connect(ui_->CloseButton, &QPushButton::clicked, this, &RestoreBackupDialog::reject);
    fillList();
}

// Defined here, where ui_RestoreBackupDialog.h is included: the unique_ptr can't delete the type
// the header only declares.
RestoreBackupDialog::~RestoreBackupDialog() = default;

bool RestoreBackupDialog::working() const {
    return step_->running();
}

void RestoreBackupDialog::fillList() {
    ui_->BackupList->clear();
    try {
        entries_ = TableBackups(tablePath_).list();
    } catch (const BackupFailed& e) {
        // Without rows there must be no entries either, as chosen() maps one to the other.
        entries_.clear();
        ui_->ErrorLabel->setText(
            QStringLiteral("バックアップフォルダー %1 を読めません: %2")
                .arg(QString::fromStdString(e.folder()), QString::fromStdString(e.reason())));
    }
    for (const TableBackups::Entry& entry : entries_) {
        auto* item = new QTreeWidgetItem(ui_->BackupList);
        item->setText(kTimeColumn, madeText(entry.made));
        item->setText(kSizeColumn, sizeText(entry.size));
        item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(kCountColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kTimeColumn, QString::fromStdString(entry.name));
        // Unlocked backups outlive a refill, so their counts come back without the password being
        // asked again.
        const auto found = unlocked_.find(entry.path);
        if (found != unlocked_.end())
            item->setText(kCountColumn, QStringLiteral("%1 件").arg(found->second->accountCount()));
    }
    // The text for an empty folder must not replace the read error set above.
    if (entries_.empty() && ui_->ErrorLabel->text().isEmpty())
        ui_->ErrorLabel->setText(QStringLiteral("バックアップはまだありません"));
    if (!entries_.empty()) ui_->BackupList->setCurrentItem(ui_->BackupList->topLevelItem(0));
    // An empty list selects nothing, so no signal may come from it; this call sets the buttons in
    // that case too.
    chosenChanged();
}

// The pointer leads into entries_ and holds only until fillList() replaces the vector. No current
// item gives row -1 and so nullptr.
const TableBackups::Entry* RestoreBackupDialog::chosen() const {
    const int row = ui_->BackupList->indexOfTopLevelItem(ui_->BackupList->currentItem());
    if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<std::size_t>(row)];
}

// A backup is either still to be unlocked or ready to be restored, so the password row and
// RestoreButton are never enabled together. While a step runs, or with no row, all of them are
// off.
void RestoreBackupDialog::chosenChanged() {
    const TableBackups::Entry* entry = chosen();
    const bool isUnlocked = entry && unlocked_.count(entry->path) > 0;
    ui_->UnlockButton->setEnabled(entry && !isUnlocked && !working());
    ui_->PasswordBox->setEnabled(entry && !isUnlocked && !working());
    ui_->RestoreButton->setEnabled(isUnlocked && !working());
    // Enter now presses RestoreButton, which still asks before it replaces anything.
    if (isUnlocked) ui_->RestoreButton->setDefault(true);
}

void RestoreBackupDialog::unlockChosen() {
    const TableBackups::Entry* entry = chosen();
    if (!entry || working() || unlocked_.count(entry->path) > 0) return;
    // Shared, so that the buffer lives as long as the worker's function that reads it.
    auto password = std::make_shared<SecureBuffer>(passwordcopies::take(*ui_->PasswordBox));
    ui_->ErrorLabel->clear();
    workingLine_->begin({ui_->PasswordBox, ui_->UnlockButton, ui_->BackupList, ui_->RestoreButton});
    // The worker gets its own copy of the path, because entry points into entries_, which belongs
    // to the dialog.
    const std::string path = entry->path;
    step_->start(
        [this, path, password]() -> SlowStep::Handover {
            // The backup's own file, from its path alone; this is only handed back.
            std::shared_ptr<TableFile> backup = TableFile::unlock(
                path, std::string_view(reinterpret_cast<const char*>(password->data()),
                                       password->size()));
            backup->accountCount();  // a file that holds no table is refused here
            // The worker changes nothing in the dialog. It returns this closure, and unlocked_ is
            // written only when received() runs it.
            return [this, path, backup] { unlocked_[path] = backup; };
        },
        [this](const SlowStep::Handover& handover) { received(handover); });
}

void RestoreBackupDialog::received(const std::function<void()>& handover) {
    workingLine_->end();
    QString problem;
    try {
        // After a good unlock this puts the backup into unlocked_; the catches below turn a failed
        // one into the text for ErrorLabel.
        handover();
    } catch (const WrongPassword&) {
        problem = QString::fromUtf8(dbtext::kWrongPassword);
    } catch (const DamagedTableFile&) {
        problem = QStringLiteral("このバックアップは%1")
                      .arg(QString::fromUtf8(dbtext::kDamagedTableFile));
    } catch (const std::exception& e) {
        problem = QString::fromStdString(e.what());
    }
    // An empty problem clears the label, which is how success shows here.
    ui_->ErrorLabel->setText(problem);
    // The counts of every unlocked backup, the new one included.
    const int row = ui_->BackupList->indexOfTopLevelItem(ui_->BackupList->currentItem());
    for (int i = 0; i < ui_->BackupList->topLevelItemCount(); ++i) {
        const auto found = unlocked_.find(entries_[static_cast<std::size_t>(i)].path);
        if (found != unlocked_.end())
            ui_->BackupList->topLevelItem(i)->setText(
                kCountColumn, QStringLiteral("%1 件").arg(found->second->accountCount()));
    }
    ui_->BackupList->setCurrentItem(ui_->BackupList->topLevelItem(row));
    // The widgets are enabled before the focus moves, since Qt gives no focus to a disabled one.
    // After a success it goes to RestoreButton, after a failure back to the password.
    chosenChanged();
    (problem.isEmpty() ? static_cast<QWidget*>(ui_->RestoreButton) : ui_->PasswordBox)->setFocus();
}

// Closes the dialog only when the restore worked. A refused question or a failure leaves it open
// with the unlocked backups kept, so the user can try again or choose another.
void RestoreBackupDialog::restoreChosen() {
    const TableBackups::Entry* entry = chosen();
    if (!entry || working()) return;
    const auto found = unlocked_.find(entry->path);
    if (found == unlocked_.end()) return;
    if (!askToRestore(this, madeText(entry->made))) return;
    // This copy of the pointer keeps the backup alive for the whole of restore_, whatever becomes
    // of the map entry.
    const std::shared_ptr<TableFile> backup = found->second;
    try {
        restore_(*backup);
    } catch (const std::exception& e) {
        errordisplay::show(this, e);
        // The list may have changed meanwhile (a kept copy removed or not).
        fillList();
        return;
    }
    accept();
}

// Esc and the close box end up here too, as QDialog sends both to reject(), so an attempt is
// abandoned and the typed password discarded on each of these ways out.
void RestoreBackupDialog::reject() {
    // Given up: the running attempt's result is dropped when it arrives.
    step_->abandon();
    workingLine_->end();
    passwordcopies::discard(*ui_->PasswordBox);
    QDialog::reject();
}
