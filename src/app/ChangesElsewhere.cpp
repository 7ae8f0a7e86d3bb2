/*
 * Brings changes made to the table file elsewhere into the open table. Watcher events restart a
 * timer, and when it runs out with the program idle, the file itself is merged first and then the
 * conflict copies beside it are offered one by one. A merge with something to report is told to
 * the user before the list is read again. The dialogs run event loops of their own in which the
 * timer can fire, so busy_ is set while a question is open to keep a second check from starting
 * inside the first.
 */
#include "app/ChangesElsewhere.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <memory>
#include <optional>

#include "browse/IndexTabs.h"
#include "container/TableFileError.h"
#include "store/ConflictCopies.h"
#include "store/MergeReport.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/TableImageFile.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/YesNoQuestion.h"

namespace {

// The wait starts over with each event, so a burst of writes leads to one check: events at 0, 400
// and 1000 ms give a check at 2500 ms.
constexpr int kSettleMs = 1500;

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The versions set aside and the accounts renamed, for the report's details. No password.
QString details(const MergeReport& report) {
    // Stays empty when nothing was set aside or renamed, and tell then leaves out the details.
    QStringList lines;
    if (!report.setAside.empty()) {
        lines << QStringLiteral(
            "両方の端末で変更されたアカウントは新しい方の変更を採り、もう一方の版を控えとして"
            "テーブルに残しました:");
        for (const MergeReport::SetAside& kept : report.setAside)
            lines << QStringLiteral(
                         "・%1 (%2 に変更) ユーザーID: %3  ホームページ: %4  メール: %5  "
                         "備考: %6")
                         .arg(fromUtf8(kept.name),
                              QDateTime::fromMSecsSinceEpoch(kept.changedMs)
                                  .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                              fromUtf8(kept.userId), fromUtf8(kept.homepage), fromUtf8(kept.mail),
                              fromUtf8(kept.notes));
    }
    if (!report.renamed.empty()) {
        lines << QStringLiteral("同じ名前になった別のアカウントは名前を変えて残しました:");
        for (const std::string& name : report.renamed)
            lines << QStringLiteral("・") + fromUtf8(name);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The table is asked for through the function at each use and not kept, as it may be closed or
// replaced between two events.
ChangesElsewhere::ChangesElsewhere(QWidget& window, IndexTabs& tabs,
                                   std::function<OpenTable*()> table)
    : QObject(&window), window_(window), tabs_(tabs), table_(std::move(table)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    connect(&settle_, &QTimer::timeout, this, [this] {
        // Not now: looked at again once the program is idle.
        if (!idle()) {
            settle_.start();
            return;
        }
        checkNow();
    });
}

void ChangesElsewhere::watch() {
    // Old paths go first, so a table at another path leaves no watch behind. Qt warns about an
    // empty list, hence the two tests. table_() must give a table here.
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    const QFileInfo file(fromUtf8(table_()->path()));
    watcher_.addPath(file.absolutePath());
    // A file replaced by rename shows as a change of its folder; one written in place as
    // a change of the file.
    if (file.exists()) watcher_.addPath(file.absoluteFilePath());
}

bool ChangesElsewhere::writable() const {
    const OpenTable* table = table_();
    return table && table->isOpen() && !table->table()->readOnly();
}

bool ChangesElsewhere::idle() const {
    // A modal window or popup from anywhere in the program counts, not just those opened here.
    return !busy_ && !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
}

void ChangesElsewhere::afterCommand() {
    const OpenTable* table = table_();
    if (!table || !table->isOpen()) return;
    // A merge made during a command's own save leaves its report with the table; it is taken and
    // told here, once the command is over.
    if (const auto report = table->table()->takeMergeReport()) {
        tell(*report, QString());
        showAgain(*report);
    }
}

void ChangesElsewhere::unlocked() {
    watch();
    checkNow();
}

void ChangesElsewhere::checkNow() {
    // busy_ is tested here as well as in idle(), because unlocked() comes straight here without
    // the timer.
    if (busy_ || !writable()) return;
    // The file may have been replaced: watched again as the new one.
    watch();
    mergeFile();
    // Asked again because mergeFile may have shown dialogs, and the table can have been closed
    // meanwhile.
    if (writable()) offerCopies();
}

void ChangesElsewhere::mergeFile() {
    std::optional<MergeReport> report;
    try {
        report = table_()->table()->mergeChangesOnDisk();
    } catch (const TableKeyChanged&) {
        // The key in hand no longer opens the file, which calls for the new password and not for
        // an error message.
        askPasswordAndMerge();
        return;
    } catch (const std::exception& e) {
        busy_ = true;
        errordisplay::show(&window_, e);
        busy_ = false;
        return;
    }
    // A merge that changed nothing is still told if it set a version aside; otherwise it passes
    // silently.
    if (report && (report->changedAnything() || !report->setAside.empty())) {
        tell(*report, QString());
        showAgain(*report);
    }
}

void ChangesElsewhere::askPasswordAndMerge() {
    OpenTable& table = *table_();
    const std::string path = table.path();
    busy_ = true;
    const bool go = yesnoquestion::ask(
        &window_, {QStringLiteral("他の端末での変更"),
                   QStringLiteral("テーブルファイル %1 は他の端末で別のマスターパスワードに変更"
                                  "されています。\n新しいマスターパスワードを入力して変更を"
                                  "取り込みますか?\n(以後はそのマスターパスワードを使います)")
                       .arg(fromUtf8(path)),
                   QMessageBox::Question, true, QStringLiteral("KeyChangedQuestion")});
    // A refusal is not remembered, unlike one for a conflict copy: the next check that finds the
    // key changed asks again.
    if (!go) {
        busy_ = false;
        return;
    }
    // Filled by the function that runs the merge and read here after the dialog closes, so both
    // hold it.
    auto report = std::make_shared<MergeReport>();
    UnlockDialog dialog(
        fromUtf8(path),
        // On the worker thread: only the file is read; the merge runs here.
        [path, &table, report](std::string_view password) -> UnlockDialog::Finish {
            // Carries the key from the worker thread to the returned function. Being shared, it
            // lets that function be copied, but the key is moved out when it runs, so it can run
            // only once.
            auto key = std::make_shared<std::optional<ContainerKey>>();
            try {
                *key = TableImageFile::keyOf(path, password);
            } catch (const WrongPassword&) {
                // Only a wrong password becomes a text to give back; other exceptions leave this
                // function.
                return [] { return QString::fromUtf8(dbtext::kWrongPassword); };
            }
            return [key, &table, report] {
                *report = table.table()->mergeChangesOnDisk(std::move(**key));
                return QString();
            };
        },
        &window_);
    const int result = dialog.exec();
    busy_ = false;
    if (result == UnlockDialog::kFailed) {
        try {
            // An exception_ptr can be looked into only by throwing it again.
            std::rethrow_exception(dialog.failure());
        } catch (const std::exception& e) {
            errordisplay::show(&window_, e);
        }
        return;
    }
    if (result != QDialog::Accepted) return;
    tell(*report, QString());
    showAgain(*report);
}

void ChangesElsewhere::offerCopies() {
    OpenTable& table = *table_();
    std::vector<std::string> copies;
    try {
        copies = ConflictCopies::find(table.path());
    } catch (const std::exception&) {
        return;  // a folder that cannot be listed holds nothing to offer
    }
    for (const std::string& copy : copies) {
        // Each pass may have shown dialogs, so the table is tested anew for every copy.
        if (declined_.count(copy) || !writable()) continue;
        busy_ = true;
        const bool merge = yesnoquestion::ask(
            &window_, {QStringLiteral("競合コピー"),
                       QStringLiteral(
                           "同期ツールが残した競合コピーがあります:\n%1\n\nこのコピーでの変更を"
                           "取り込みますか? 取り込んだコピーはバックアップのフォルダーに移します。")
                           .arg(fromUtf8(copy)),
                       QMessageBox::Question, true, QStringLiteral("ConflictCopyQuestion")});
        busy_ = false;
        if (!merge) {
            declined_.insert(copy);
            continue;
        }
        try {
            const MergeReport report = table.table()->mergeCopy(copy);
            // Moved only after the merge has succeeded; a copy whose merge throws stays where it
            // is.
            ConflictCopies::moveToBackups(copy, table.path());
            tell(report, fromUtf8(copy));
            showAgain(report);
        } catch (const std::exception& e) {
            // A copy that failed is treated like a refused one, or each later event would bring up
            // the same error.
            declined_.insert(copy);
            busy_ = true;
            errordisplay::show(&window_, e);
            busy_ = false;
        }
    }
}

void ChangesElsewhere::tell(const MergeReport& report, const QString& source) {
    QMessageBox box(
        QMessageBox::Information, errordisplay::applicationTitle(),
        QString::fromUtf8(kMerged).arg(report.added).arg(report.changed).arg(report.removed),
        QMessageBox::Ok, &window_);
    box.setObjectName(QStringLiteral("MergedMessage"));
    // Only a conflict copy is named; merges of the table file itself pass an empty source.
    if (!source.isEmpty()) box.setInformativeText(QStringLiteral("取り込んだファイル: ") + source);
    const QString more = details(report);
    if (!more.isEmpty()) box.setDetailedText(more);
    busy_ = true;
    box.exec();
    busy_ = false;
}

// The list read again, on the same tab, the current account kept where it still is: it
// can only have moved by as many rows as the merge added, renamed or removed.
void ChangesElsewhere::showAgain(const MergeReport& report) {
    Query* shown = tabs_.currentQuery();
    if (!shown || !shown->active()) return;
    std::string current;
    const int was = shown->recNo();
    // The account is known again by the text of its first column, since its row number may no
    // longer hold after the merge. With no current row the text stays empty and no search is made.
    if (shown->recordCount() > 0 && was >= 0) current = std::string(shown->shownText(was, 0));
    errordisplay::guarded(&window_, [&] {
        // A merge during the command's own save came after the rows it read: none of them
        // are kept.
        shown->release();
        tabs_.show(shown);
        if (current.empty()) return;
        // Versions set aside count too, as they stay in the table as rows of their own. With row
        // 40 current, two accounts added and one removed, the reach is 3 and rows 37 to 43 are
        // searched.
        const int reach = report.added + report.removed + static_cast<int>(report.renamed.size()) +
                          static_cast<int>(report.setAside.size());
        // Near the top the range would start below zero: row 1 with a reach of 3 starts at 0. If
        // no row matches, the position stays as show left it.
        const int first = std::max(0, was - reach);
        for (int row = first; row <= was + reach && row < shown->recordCount(); ++row)
            if (shown->shownText(row, 0) == current) {
                shown->moveTo(row);
                return;
            }
    });
}
