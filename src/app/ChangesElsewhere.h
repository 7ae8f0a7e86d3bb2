#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

class IndexTabs;
class OpenTable;
class QWidget;
struct MergeReport;

// Changes made to the table file elsewhere: another machine's save that a sync tool
// brought in, and the conflict copies such tools leave beside the file. The file's folder
// is watched; once it has been quiet for a moment and the program is idle (unlocked, no
// dialog open), the file is merged (TableFile::mergeChangesOnDisk). A save that merged
// the file on its own is told after its command. Each merge is said once and the list
// shown again, on the same tab and account where it still exists.
class ChangesElsewhere : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kMerged =
        "他の端末での変更を取り込みました (追加 %1, 変更 %2, 削除 %3)";

    // table gives the table shown now (it changes when the user opens another one).
    ChangesElsewhere(QWidget& window, IndexTabs& tabs, std::function<OpenTable*()> table);

    // Watches the folder of the table shown now.
    void watch();
    // After a command: what its save merged.
    void afterCommand();
    // The table was unlocked: the file is checked and conflict copies are offered.
    void unlocked();
    // What the watcher does once the folder is quiet and the program idle.
    void checkNow();

    // How long the folder must be quiet before the file is read: a sync tool writes in
    // steps. Tests shorten it.
    void setSettleMs(int ms) { settle_.setInterval(ms); }

  private:
    bool idle() const;
    bool writable() const;
    void mergeFile();
    void askPasswordAndMerge();
    void offerCopies();
    void tell(const MergeReport& report, const QString& source);
    void showAgain(const MergeReport& report);

    QWidget& window_;
    IndexTabs& tabs_;
    std::function<OpenTable*()> table_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    // Copies the user chose not to merge this run are not offered again.
    std::set<std::string> declined_;
    // A dialog of this class is open: what it causes waits.
    bool busy_ = false;
};
