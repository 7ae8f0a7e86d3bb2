/*
 * Checks which targets the window lets out as URLs and how they then reach the desktop. The window
 * cases replace the opener with a recording one, click a row to make it current, run the homepage
 * and mail commands, and compare the recorded list with the warnings shown. The opener cases need
 * no window: they run DesktopUrlOpener against a script placed first on PATH and read back the log
 * it writes. Neither group starts a browser or a mail program.
 */
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include "clip/DesktopUrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

// The window owns the opener, so the targets are written to a list in the fixture, which can be
// read and cleared between rows.
struct RecordingOpener : UrlOpener {
    explicit RecordingOpener(QStringList& opened) : opened(opened) {}
    void open(const QString& target) override { opened << target; }
    QStringList& opened;
};

// Makes the row current and refreshes the launch buttons with a full press and release. The field
// is a logical column, so the click finds its cell after columns have been moved.
void clickCell(MainWindow& form, int row, int field) {
    const DBGrid* grid = part<DBGrid>(form, "DBG");
    QWidget* viewport = grid->viewport();
    const QPointF at(grid->visualRect(grid->gridModel()->index(row, field)).center());
    const QPointF global(viewport->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents();
}

class ClipLaunch : public AppFixture {
  protected:
    void start(const std::vector<Account>& rows) {
        AppFixture::start(rows);
        // Set before a command can run, so that no target of these cases reaches the desktop.
        form->setUrlOpener(std::make_unique<RecordingOpener>(opened));
    }
    // Both buttons, then both items of the 通信 menu.
    void launchAll() {
        part<QPushButton>(*form, "HP_Jump")->click();
        part<QPushButton>(*form, "Mail_Send")->click();
        part<QAction>(*form, "HPGo1")->trigger();
        part<QAction>(*form, "Mail1")->trigger();
    }
    QStringList opened;
};

// What passes the launch rules goes out as one URL; anything else is refused with a
// warning and nothing is started.
TEST_F(ClipLaunch, OnlyAllowedTargetsGoOutAndTheRestAreExplained) {
    const struct {
        std::string homepage;
        std::string mail;
        QStringList opened;  // in the order of launchAll()
        int warnings;
    } cases[] = {
        {"http://example.jp/a",
         "user@example.jp",
         {"http://example.jp/a", "mailto:user@example.jp", "http://example.jp/a",
          "mailto:user@example.jp"},
         0},
        {"www.example.jp", "", {"http://www.example.jp", "http://www.example.jp"}, 2},
        {"file:///tmp/x.txt", "a@example.jp", {"mailto:a@example.jp", "mailto:a@example.jp"}, 2},
        {"--help", "-x@example.jp", {}, 4},
    };
    std::vector<Account> rows;
    // "row0" to "row3" sort in the order of the cases, so grid row i is case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({"row" + std::to_string(i), "", "", cases[i].homepage, cases[i].mail, ""});
    start(rows);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].homepage + " / " + cases[i].mail);
        opened.clear();
        clickCell(*form, static_cast<int>(i), 0);
        ASSERT_TRUE(part<QPushButton>(*form, "HP_Jump")->isEnabled());
        // Four answers cover the worst row, where each launch is refused. Rows with fewer warnings
        // leave some unused, and an unexpected warning is counted below instead of blocking the
        // run.
        std::vector<ModalAnswerer::Answer> presses(4, ModalAnswerer::pressOk());
        ModalAnswerer answers(presses);
        launchAll();
        EXPECT_EQ(opened, cases[i].opened);
        EXPECT_EQ(answers.seen().size(), cases[i].warnings);
        // An entry holds the box's title, a bar and its text, so the prefix checks that the title
        // is 警告.
        for (const QString& seen : answers.seen())
            EXPECT_TRUE(seen.startsWith(QStringLiteral("警告|"))) << seen.toStdString();
    }
}

TEST_F(ClipLaunch, MovedColumnsStillGiveHomepageAndMail) {
    start({{"name", "id", "pw", "http://home.example/", "me@example.jp", "notes"}});
    QHeaderView* titles = grid()->horizontalHeader();
    // The visual order becomes 3 0 1 2 4 5 and then 3 4 0 1 2 5. Code reading visual columns 3 and
    // 4 would now find "id" and "pw" in place of the homepage and the mail address.
    titles->moveSection(3, 0);
    titles->moveSection(4, 1);
    ASSERT_EQ(titles->logicalIndex(3), 1);
    ASSERT_EQ(titles->logicalIndex(4), 2);
    clickCell(*form, 0, 0);
    part<QPushButton>(*form, "HP_Jump")->click();
    part<QPushButton>(*form, "Mail_Send")->click();
    EXPECT_EQ(opened, (QStringList{"http://home.example/", "mailto:me@example.jp"}));
}

TEST_F(ClipLaunch, EmptyListStillEnabledStartsNothing) {
    start({{"alpha", "", "", "http://a.example/", "a@example.jp", ""}});
    // Makes alpha current and enables the buttons. Its homepage and mail address must not go out
    // once the empty tab is shown.
    clickCell(*form, 0, 0);
    selectTab(QStringLiteral("か"));
    ASSERT_EQ(form->indexTabs().currentQuery()->recordCount(), 0);
    // Refreshed only by the next grid click.
    ASSERT_TRUE(part<QPushButton>(*form, "HP_Jump")->isEnabled());
    // Both launches find an empty value and end in a warning, so two answers are needed.
    ModalAnswerer answers({ModalAnswerer::pressOk(), ModalAnswerer::pressOk()});
    part<QPushButton>(*form, "HP_Jump")->click();
    part<QPushButton>(*form, "Mail_Send")->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(answers.seen().size(), 2);
}

// A stand-in xdg-open first on PATH that logs how many arguments it got and the first.
class DesktopOpener : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bin.isValid());
        log = bin.filePath("log");
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes the argument count, a bar and the first argument, so one argument x
        // gives "1|x". The target is passed to printf as data, not as its format, and >> keeps the
        // lines of earlier starts.
        script.write(("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n").toUtf8());
        script.close();
        // Without the execute permission the search along PATH would pass over the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // The script's directory comes first so that it wins over an installed xdg-open; the old
        // PATH follows so that other programs are still found.
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    }
    // The environment belongs to the whole process, so later tests would otherwise keep looking in
    // a deleted directory.
    void TearDown() override { qputenv("PATH", oldPath); }

    // The log once it holds `lines` lines, or whatever it holds when time runs out.
    QStringList waitForLog(int lines) {
        // The started program writes its log in its own time, so the file is read again every 20
        // ms for up to ten seconds. Running out of time is not reported here: the caller's
        // comparison fails on the short list.
        const QDeadlineTimer deadline(10000);
        QStringList got;
        while (true) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                got = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            if (got.size() >= lines || deadline.hasExpired()) return got;
            QThread::msleep(20);
        }
    }

    QTemporaryDir bin;
    QString log;
    QByteArray oldPath;
};

TEST_F(DesktopOpener, TargetIsOneArgumentUntouchedByAShell) {
    // A shell would run the command inside and leave this file behind.
    const QString marker = bin.filePath("ran-by-a-shell");
    // The values hold blanks, an ampersand, quotes, a pipe and command substitutions, which a
    // shell would split, expand or run.
    const QString targets[] = {
        QStringLiteral("http://example.jp/a b?x=1&y=2"),
        QStringLiteral("mailto:first last@example.jp"),
        QStringLiteral("$(touch '%1'); echo 'q' \"dq\" `id` | cat; *").arg(marker),
        QStringLiteral("--help"),
        QStringLiteral("日本語のページ"),
    };
    DesktopUrlOpener opener;
    QStringList expected;
    for (const QString& target : targets) {
        opener.open(target);
        expected << QStringLiteral("1|") + target;
        // Waiting for this line before the next start keeps the log in order, since the starts are
        // separate processes.
        EXPECT_EQ(waitForLog(static_cast<int>(expected.size())), expected);
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(DesktopOpener, EmptyTargetStartsNothing) {
    DesktopUrlOpener opener;
    opener.open(QString());
    // That nothing was started cannot be waited for, so a second target gives the log a line to
    // wait for. A start with the empty target would have added a line "1|" of its own.
    opener.open(QStringLiteral("mailto:"));
    EXPECT_EQ(waitForLog(1), QStringList{"1|mailto:"});
}

}  // namespace
