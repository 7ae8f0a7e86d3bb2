#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/TableBackups.h"

class SlowStep;
class TableFile;
class WorkingLine;
namespace Ui {
class RestoreBackupDialog;
}

// ﾌｧｲﾙ > バックアップから戻す: lists the backups of a table file, newest first, with
// their time and size; a backup unlocked with its own master password (which may be an
// older one) shows how many accounts it holds and can be put back, after a question.
// The key derivation runs on a worker thread that touches no widget and no open table.
// Unlocked backups are held only while the dialog lives and wiped with it.
class RestoreBackupDialog : public QDialog {
    Q_OBJECT
  public:
    // Puts the backup back in place of the table file; throws what stopped it.
    using Restore = std::function<void(const TableFile& backup)>;

    RestoreBackupDialog(const std::string& tablePath, Restore restore, QWidget* parent = nullptr);
    ~RestoreBackupDialog() override;

    bool working() const;

  public slots:
    void reject() override;

  private:
    void fillList();
    void chosenChanged();
    void unlockChosen();
    void received(const std::function<void()>& handover);
    void restoreChosen();
    // The backup of the highlighted row; nullptr when none is.
    const TableBackups::Entry* chosen() const;

    std::unique_ptr<Ui::RestoreBackupDialog> ui_;
    WorkingLine* workingLine_;
    SlowStep* step_;
    std::string tablePath_;
    Restore restore_;
    std::vector<TableBackups::Entry> entries_;
    // Unlocked backups by path.
    std::map<std::string, std::shared_ptr<TableFile>> unlocked_;
};
