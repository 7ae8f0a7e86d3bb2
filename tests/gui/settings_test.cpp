/*
 * Drives the main window against a real tesk.ini in the fixture's directory and compares the file
 * byte for byte. A test puts bytes in the file or lets a first run create it, starts the program,
 * changes the window, closes it and reads the file back. Starting restores and closing saves, so a
 * round trip has to close before it restarts. Two table tests call restore() on a live window
 * instead, which tries many file contents without a restart. The failure tests set up a
 * ModalAnswerer before the step that raises the message box.
 */
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <csignal>
#include <string>

#include "clip/ClipboardGuard.h"
#include "store/AutomaticBackups.h"
#include "support/FileGrowthLimit.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"
#include "widgets/ErrorDisplay.h"

namespace {

// The first-run file as the bytes on disk: Shift-JIS, CR LF.
const std::string kHeader =
    "; ----------------------------------------\r\n"
    "; \x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40Vantry\r\n"
    ";                               2000/04/28\r\n"
    "; ----------------------------------------\r\n"
    "[Option]\r\n";
// The spaces around the equals signs are part of the check: a first run writes "Fleft = 0", while
// a later save rewrites the same line as "Fleft=192".
const std::string kFirstRunFile = kHeader +
                                  "Fleft = 0\r\n"
                                  "Ftop  = 0\r\n"
                                  "CBDef = 0\r\n";
// The option keys as a save writes them when the options are at their defaults.
const std::string kDefaultOptionLines =
    "ShowPass=0\r\nClipClear=10\r\nAutoLock=5\r\nBackups=10\r\n";

// Counts the times a file named tesk.ini is put in place in a directory (a save replaces
// the whole file by renaming a new one over it).
class ReplaceCounter {
  public:
    // The descriptor is non-blocking so that replaces() can drain it and return at once when no
    // event is waiting.
    explicit ReplaceCounter(const std::string& directory)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A rename into the directory arrives as IN_MOVED_TO. IN_CLOSE_WRITE is watched as well,
        // so a save that wrote tesk.ini in place would also be counted instead of passing unseen.
        inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplaceCounter() { close(fd_); }
    ReplaceCounter(const ReplaceCounter&) = delete;
    ReplaceCounter& operator=(const ReplaceCounter&) = delete;

    // Drains the waiting events and returns the total since construction, not since the last call.
    // The read returns -1 once the queue is empty, which ends the loop.
    int replaces() {
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // A new file written under a temporary name raises events too; comparing the name
                // leaves those out.
                if (event->len > 0 && std::string(event->name) == "tesk.ini") ++count_;
                // Records vary in length: len counts the name with its padding and is 0 when there
                // is no name, so the step is the fixed part plus len.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

  private:
    int fd_;
    int count_ = 0;
};

class Settings : public AppFixture {
  protected:
    // No separator is added because dir.dir() already ends with a slash.
    QString iniPath() const { return QString::fromStdString(dir.dir()) + "tesk.ini"; }
    // Writes the bytes untranslated, without text mode, so CR LF stays as given. It returns void
    // because ASSERT_TRUE needs that; a failed open leaves this helper, not the calling test.
    void writeIni(const std::string& bytes) const {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string readIni() const {
        QFile f(iniPath());
        // The marker keeps a missing file apart from an empty one in a failed comparison.
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
    // Ends this run and starts the program again over the same directory.
    void restart() {
        // The test framework calls TearDown again at the end of the test, so it has to bear being
        // run more than once.
        TearDown();
        startWithoutTable();
    }
    // Closes the main window as the user would.
    void closeWindow() {
        form->close();
        // Delivers what the close has queued before the caller looks at the window or the file.
        QCoreApplication::processEvents();
    }
    QPoint position() const { return form->pos(); }
    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(Settings, FirstRunWritesTheHeaderAndChoosesTheSoftwareName) {
    start();
    EXPECT_EQ(readIni(), kFirstRunFile);
    struct stat st {};
    ASSERT_EQ(stat(iniPath().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The new file says 0 and 0, yet the window stays at 192, 107: a first run does not apply the
    // position it has just written.
    EXPECT_EQ(position(), QPoint(192, 107));
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), 0);
    EXPECT_EQ(form->options(), WindowOptions{});
}

TEST_F(Settings, CloseReplacesTheFileOnceWithEveryKey) {
    start();
    // Created after start(), so the write of the first-run file is not in the count.
    ReplaceCounter counter(dir.dir());
    closeWindow();
    EXPECT_EQ(counter.replaces(), 1);
    EXPECT_EQ(readIni(), kHeader + "Fleft=192\r\nFtop=107\r\nCBDef=0\r\n" + kDefaultOptionLines);
}

TEST_F(Settings, OptionsSurviveARestart) {
    start();
    // Each value differs from its default, so an option that was not saved or not read back would
    // show. primarySelection is left out because a save does not write it.
    const WindowOptions chosen{
        .showPasswords = true, .clipboardClearSeconds = 0, .autoLockMinutes = 30, .backups = 3};
    form->setOptions(chosen);
    closeWindow();
    EXPECT_EQ(readIni(), kHeader +
                             "Fleft=192\r\nFtop=107\r\nCBDef=0\r\n"
                             "ShowPass=1\r\nClipClear=0\r\nAutoLock=30\r\nBackups=3\r\n");
    restart();
    EXPECT_EQ(form->options(), chosen);
    // The store is handed the count.
    EXPECT_EQ(form->backups().keep(), 3);
}

// One set of lines under [Option] and the options they should give. An initializer such as {false,
// 10, 5} leaves primarySelection and backups at their member defaults.
struct OptionsCase {
    const char* what;
    std::string lines;
    WindowOptions options;
};

TEST_F(Settings, OptionsOutsideTheirRangeReadAsTheirDefaults) {
    start();
    // The accepted ranges are 0 to 1 for the two switches, 0 to 3600 for ClipClear, 0 to 1440 for
    // AutoLock and 0 to 1000 for Backups. A value outside falls back to the default and not to the
    // nearest end: ClipClear=3601 gives 10, not 3600. Keys match in either case and numbers may be
    // hexadecimal, so "clipclear = $1E" gives 30 while the absent AutoLock stays at 5.
    const OptionsCase cases[] = {
        {"missing", "", {false, 10, 5}},
        {"both ends, off",
         "ShowPass=0\r\nClipClear=0\r\nAutoLock=0\r\nPrimarySelection=0\r\nBackups=0\r\n",
         {false, 0, 0, false, 0}},
        {"both ends, longest",
         "ShowPass=1\r\nClipClear=3600\r\nAutoLock=1440\r\nPrimarySelection=1\r\n"
         "Backups=1000\r\n",
         {true, 3600, 1440, true, 1000}},
        {"just past the ends",
         "ShowPass=2\r\nClipClear=3601\r\nAutoLock=1441\r\nPrimarySelection=2\r\n"
         "Backups=1001\r\n",
         {false, 10, 5}},
        {"negative",
         "ShowPass=-1\r\nClipClear=-1\r\nAutoLock=-1\r\nPrimarySelection=-1\r\n"
         "Backups=-1\r\n",
         {false, 10, 5}},
        {"not numbers", "ShowPass=yes\r\nClipClear=\r\nAutoLock=5m\r\n", {false, 10, 5}},
        {"hexadecimal, other case", "showpass = 0x1\r\nclipclear = $1E\r\n", {true, 30, 5}},
    };
    for (const OptionsCase& c : cases) {
        writeIni("[Option]\r\n" + c.lines);
        EXPECT_EQ(form->settings().restore(form.get(), part<QComboBox>(*form, "ClipboardCB")),
                  c.options)
            << c.what;
    }
}

// PrimarySelection is the user's own key: read at the start, never written by a save,
// so the file keeps it as the user wrote it, or without it.
TEST_F(Settings, ThePrimarySelectionKeyIsReadAndLeftAsTheUserWroteIt) {
    const struct {
        std::string line;
        bool used;
    } cases[] = {
        {"PrimarySelection = 1\r\n", true}, {"PrimarySelection = 0\r\n", false}, {"", false}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The file is written while the previous window still exists, so the test relies on
        // restart() not saving over it.
        writeIni("[Option]\r\n" + c.line);
        restart();
        EXPECT_EQ(form->options().primarySelection, c.used);
        EXPECT_EQ(form->clipboardGuard().selectionUsed(), c.used);
        closeWindow();
        // This file exists but has no position, so the window opens at 0, 0 and those are the
        // values saved. The missing keys go after the user's line, which keeps its spacing.
        EXPECT_EQ(readIni(), "[Option]\r\n" + c.line + "Fleft=0\r\nFtop=0\r\nCBDef=0\r\n" +
                                 kDefaultOptionLines);
    }
}

TEST_F(Settings, SaveRewritesOnlyTheKeyLinesOfTheFirstRunFile) {
    start();
    form->move(50, 60);
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(3);
    closeWindow();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readIni(), kHeader + "Fleft=50\r\nFtop=60\r\nCBDef=3\r\n" + kDefaultOptionLines);
}

TEST_F(Settings, NextRunRestoresPositionAndField) {
    start();
    form->move(70, 80);
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(5);
    closeWindow();
    restart();
    EXPECT_EQ(position(), QPoint(70, 80));
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), 5);
}

struct RestoreCase {
    const char* what;
    std::string file;
    QPoint position;
    int field;
};

TEST_F(Settings, RestoreAppliesWhatTheFileSays) {
    start();
    // The limits below are worked out from the actual screen and frame, so the test does not
    // depend on one screen size.
    const QRect s = screen();
    const int width = form->frameGeometry().width();
    const int height = form->frameGeometry().height();
    const auto ini = [](int left, int top) {
        return "[Option]\r\nFleft=" + std::to_string(left) + "\r\nFtop=" + std::to_string(top) +
               "\r\nCBDef=1\r\n";
    };
    // Where a window goes when the position in the file would leave it wholly off the screen.
    const QPoint layout(192, 107);
    // One visible pixel is enough to keep a position. QRect::bottom() is the last row inside, so
    // on a screen 600 high starting at 0 a top of 599 is kept and 600 is refused. The two extreme
    // values would overflow an int if a width were added or subtracted carelessly; the smallest is
    // written as a subtraction because 2147483648 does not fit an int. An index past the list, or
    // below 0, selects nothing.
    const RestoreCase cases[] = {
        {"empty file", "", {0, 0}, 0},
        {"no Option section", "[Other]\r\nFleft=5\r\n", {0, 0}, 0},
        {"letters and empty values", "[Option]\r\nFleft=abc\r\nFtop=\r\nCBDef=\r\n", {0, 0}, 0},
        {"hexadecimal", "[Option]\r\nFleft = 0x20\r\nFtop = $10\r\nCBDef = 0x2\r\n", {32, 16}, 2},
        {"partly left of the screen",
         "[option]\r\nfleft = -100\r\nftop = 10\r\ncbdef = 4\r\n",
         {-100, 10},
         4},
        {"last field", "[Option]\r\nCBDef=5\r\n", {0, 0}, 5},
        {"field past the list", "[Option]\r\nCBDef=6\r\n", {0, 0}, -1},
        {"negative field", "[Option]\r\nCBDef=-1\r\n", {0, 0}, -1},
        {"one pixel on the left edge", ini(s.x() - width + 1, 0), {s.x() - width + 1, 0}, 1},
        {"one pixel on the bottom edge", ini(0, s.bottom()), {0, s.bottom()}, 1},
        {"wholly left of the screen", ini(s.x() - width, 0), layout, 1},
        {"wholly right of the screen", ini(s.right() + 1, 0), layout, 1},
        {"wholly above the screen", ini(0, s.y() - height), layout, 1},
        {"wholly below the screen", ini(0, s.bottom() + 1), layout, 1},
        {"at the largest value", ini(2147483647, 2147483647), layout, 1},
        {"at the smallest value", ini(-2147483647 - 1, 0), layout, 1},
    };
    for (const RestoreCase& c : cases) {
        writeIni(c.file);
        form->move(300, 200);  // away from every expected place
        // No case expects field 3, so a restore that left the box alone would fail.
        part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(3);
        form->settings().restore(form.get(), part<QComboBox>(*form, "ClipboardCB"));
        EXPECT_EQ(position(), c.position) << c.what;
        EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), c.field) << c.what;
    }
}

TEST_F(Settings, FieldOutsideTheListIsSavedAsNoneAndStaysNone) {
    writeIni("[Option]\r\nFleft = 10\r\nFtop = 20\r\nCBDef = 6\r\n");
    start();
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), -1);
    closeWindow();
    // The 6 is not kept: what is saved is the box's own index, -1, and that reads back as no
    // selection.
    EXPECT_EQ(readIni(), "[Option]\r\nFleft=10\r\nFtop=20\r\nCBDef=-1\r\n" + kDefaultOptionLines);
    restart();
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), -1);
}

TEST_F(Settings, HandEditedFileKeepsItsOtherLines) {
    writeIni("; mine\r\n[Option]\r\nFtop = 30 ; old\r\nColour = red\r\n\r\n[Later]\r\nx=1\r\n");
    start();
    EXPECT_EQ(position(), QPoint(0, 0));  // "30 ; old" is not a number
    form->move(40, 50);
    closeWindow();
    // Ftop is rewritten where it stands and loses its trailing remark. The keys that were absent
    // go in after the last filled line of [Option], before the blank line, so they do not land in
    // [Later].
    EXPECT_EQ(readIni(),
              "; mine\r\n[Option]\r\nFtop=50\r\nColour = red\r\nFleft=40\r\nCBDef=0\r\n" +
                  kDefaultOptionLines + "\r\n[Later]\r\nx=1\r\n");
}

TEST_F(Settings, SettingsThatCannotBeWrittenDoNotStopTheClose) {
    // A directory in the file's place: read as empty, and no write can succeed.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.dir())).mkdir("tesk.ini"));
    start();
    EXPECT_EQ(position(), QPoint(0, 0));
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), 0);

    ModalAnswerer answers({ModalAnswerer::pressOk()});
    closeWindow();
    EXPECT_EQ(answers.seen(), QStringList{errordisplay::applicationTitle() + "|" + iniPath() +
                                          QStringLiteral(" に書き込めません.")});
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Settings, FileThatCannotBeCreatedIsReportedAndNothingIsLeft) {
    // The table is made before the limit below is in force, since creating it also needs to write.
    dir.createTable();
    QStringList seen;
    {
        ModalAnswerer answers({ModalAnswerer::pressOk()});
        {
            FileGrowthLimit full;  // the header cannot be written
            startWithoutTable();
        }
        // Copied out because the answerer ends with its block, while the checks come after both
        // the answerer and the limit are gone.
        seen = answers.seen();
    }
    EXPECT_EQ(seen, QStringList{QStringLiteral("警告|INIファイルが作成出来ませんません")});

    EXPECT_FALSE(QFile::exists(iniPath()));
    // Nor a new file beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir.dir()))
                  .entryList({"tesk.ini*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{});
    EXPECT_EQ(position(), QPoint(192, 107));
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), 0);
    // The close then makes a file holding only the section and keys.
    closeWindow();
    // The save adds no header of its own; the header comes only from the first-run creation, which
    // failed here.
    EXPECT_EQ(readIni(), "[Option]\r\nFleft=192\r\nFtop=107\r\nCBDef=0\r\n" + kDefaultOptionLines);
}

}  // namespace
