/*
 * Checks how integer settings are read from an INI file and written back into it, down to the
 * exact bytes. The fixture places raw bytes at one path in a temporary directory, an IniFile
 * opened on that path does the work, and the result is read back without it. Two tables fix the
 * rules for parsing a value and for editing a line. Other tests put an obstacle in the way of a
 * save, such as a directory or FIFO at the path, a full disk or a missing folder, and expect an
 * IniFileError with the earlier content still in place.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <limits>
#include <string>

#include "app/IniFile.h"
#include "support/FileGrowthLimit.h"
#include "support/NoNewFilesIn.h"
#include "support/SmallDisk.h"
#include "text/Cp932.h"

namespace {

// A settings file in a temporary directory, written and read as raw bytes.
class IniFileTest : public testing::Test {
  protected:
    // Nothing creates this file beforehand, so a test that does not call writeBytes() starts with
    // no file at all.
    QString path() const { return temp.filePath("tesk.ini"); }
    void writeBytes(const std::string& bytes) const {
        QFile f(path());
        // Opened without QIODevice::Text, so the CR and LF bytes of a case reach the disk as
        // written.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string readBytes() const {
        QFile f(path());
        // The marker keeps a vanished file apart from an empty one, which would read as "".
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
    int read(const char* section, const char* key) const {
        // The default is 0, so a value that is rejected and a key that is absent look the same to
        // callers. A new IniFile is made for each call, so nothing read earlier can answer for the
        // file.
        return IniFile(path()).readInteger(section, key, 0);
    }

    // Removed with its contents when the fixture ends, so tests do not see one another's files.
    QTemporaryDir temp;
};

struct ReadCase {
    const char* what;
    std::string file;
    int expected;
};

TEST_F(IniFileTest, ReadsIntegersByTheProfileRules) {
    // An expected 0 means the default was used. A number out of range is refused, not clamped or
    // wrapped: 2147483647 is kept, while 2147483648 and 0x80000000 both give 0. The whole value
    // must be a number, so 12px, "1 2" and 1=2 give 0 too. A sign goes with decimal digits but not
    // with hex. The first matching key wins, and the search goes on into a later section of the
    // same name. LF, CR LF and a bare CR each end a line.
    const ReadCase cases[] = {
        {"plain", "[Option]\r\nFleft=192\r\n", 192},
        {"blanks around the value", "[Option]\r\nFleft =  12 \r\n", 12},
        {"tab around the value", "[Option]\r\n\tFleft\t=\t7\t\r\n", 7},
        {"letters", "[Option]\r\nFleft = abc\r\n", 0},
        {"empty value", "[Option]\r\nFleft =\r\n", 0},
        {"hex 0x", "[Option]\r\nFleft = 0x20\r\n", 32},
        {"hex 0X upper digits", "[Option]\r\nFleft = 0X1F\r\n", 31},
        {"hex $", "[Option]\r\nFleft = $1F\r\n", 31},
        {"0x alone is not hex", "[Option]\r\nFleft = 0x\r\n", 0},
        {"$ alone", "[Option]\r\nFleft = $\r\n", 0},
        {"hex past int32", "[Option]\r\nFleft = 0x80000000\r\n", 0},
        {"hex int32 max", "[Option]\r\nFleft = $7FFFFFFF\r\n", 2147483647},
        {"signed hex", "[Option]\r\nFleft = -0x10\r\n", 0},
        {"negative", "[Option]\r\nFleft = -100\r\n", -100},
        {"plus sign", "[Option]\r\nFleft = +5\r\n", 5},
        {"sign alone", "[Option]\r\nFleft = -\r\n", 0},
        {"int32 max", "[Option]\r\nFleft = 2147483647\r\n", 2147483647},
        {"int32 min", "[Option]\r\nFleft = -2147483648\r\n", std::numeric_limits<int>::min()},
        {"past int32 max", "[Option]\r\nFleft = 2147483648\r\n", 0},
        {"past int32 min", "[Option]\r\nFleft = -2147483649\r\n", 0},
        {"far past int64", "[Option]\r\nFleft = 99999999999999999999999\r\n", 0},
        {"leading zeros", "[Option]\r\nFleft = 000000000000000042\r\n", 42},
        {"trailing characters", "[Option]\r\nFleft = 12px\r\n", 0},
        {"inner blank", "[Option]\r\nFleft = 1 2\r\n", 0},
        {"value after the first =", "[Option]\r\nFleft = 1=2\r\n", 0},
        {"names in another case", "[OPTION]\r\nFLEFT = 3\r\n", 3},
        {"blanks in the section line", "  [ option ]  \r\nfleft=4\r\n", 4},
        {"missing key", "[Option]\r\nFtop = 5\r\n", 0},
        {"missing section", "[Other]\r\nFleft = 6\r\n", 0},
        {"key before any section", "Fleft = 6\r\n[Option]\r\n", 0},
        {"commented out", "[Option]\r\n;Fleft = 6\r\n", 0},
        {"empty file", "", 0},
        {"first of two", "[Option]\r\nFleft=1\r\nFleft=2\r\n", 1},
        {"second section of the name", "[Option]\r\nFtop=1\r\n[X]\r\n[option]\r\nFleft=8\r\n", 8},
        {"LF only", "[Option]\nFleft = 9\n", 9},
        {"last line without line end", "[Option]\r\nFleft = 10", 10},
        {"bare CR line ends", "[Option]\rFleft = 11\r", 11},
        {"key after a bare CR", "[Option]\r\nMemo=x\rFleft=12\r\n", 12},
        {"value ends at a bare CR", "[Option]\r\nFleft=13\rFtop=1\r\n", 13},
    };
    for (const ReadCase& c : cases) {
        writeBytes(c.file);
        EXPECT_EQ(read("Option", "Fleft"), c.expected) << c.what;
    }
}

TEST_F(IniFileTest, ReadingAMissingFileOrADirectoryGivesTheDefault) {
    // With -7 as the default, the result shows that the caller's value is returned and not a fixed
    // 0.
    EXPECT_EQ(IniFile(path()).readInteger("Option", "Fleft", -7), -7);
    // A directory now has the name of the settings file, so the path exists but has no content to
    // read.
    ASSERT_TRUE(QDir(temp.path()).mkdir("tesk.ini"));
    EXPECT_EQ(IniFile(path()).readInteger("Option", "Fleft", 0), 0);
}

TEST_F(IniFileTest, DoubleByteNamesMatchExactly) {
    // ゾ is 0x83 0x5D, whose second byte must not end the section name as "]" would;
    // ア is 0x83 0x41 and ヂ 0x83 0x61, which a byte-wise case fold would join.
    writeBytes(*cp932::fromUtf8("[ゾ]\r\nア=1\r\n"));
    EXPECT_EQ(read("ゾ", "ア"), 1);
    EXPECT_EQ(read("ゾ", "ヂ"), 0);
    // ソ is 0x83 0x5C, one below the second byte of ゾ, so comparing lead bytes alone would wrongly
    // match.
    EXPECT_EQ(read("ソ", "ア"), 0);
}

// One edit: the whole file before it, the key to write, and the whole file expected after it.
struct WriteCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    int value;
    std::string after;
};

TEST_F(IniFileTest, WritesOnlyTheKeyLine) {
    // A replaced line is rebuilt as key=value in the caller's spelling, so "  fleft = 1" becomes
    // "Fleft=-5", and it keeps its own line end. A missing key goes after the last line of its
    // section that is not blank; a missing section goes at the end of the file. A last line
    // without a line end gets CR LF before anything is added, but a bare CR already counts as an
    // end and stays as it is. Bytes that are not valid text pass through unchanged.
    const WriteCase cases[] = {
        {"key line replaced without blanks", "[Option]\r\nFleft = 0\r\nFtop  = 0\r\n", "Option",
         "Fleft", 192, "[Option]\r\nFleft=192\r\nFtop  = 0\r\n"},
        {"names matched regardless of case", "[OPTION]\r\n  fleft = 1\r\n", "Option", "Fleft", -5,
         "[OPTION]\r\nFleft=-5\r\n"},
        {"line end kept", "[Option]\nFleft = 0\n;x\n", "Option", "Fleft", 1,
         "[Option]\nFleft=1\n;x\n"},
        {"missing key after the section's last line, before the blank",
         "[Option]\r\nFleft=1\r\n; note\r\n\r\n[Other]\r\nk=v\r\n", "Option", "CBDef", 3,
         "[Option]\r\nFleft=1\r\n; note\r\nCBDef=3\r\n\r\n[Other]\r\nk=v\r\n"},
        {"missing key at the end of a last line without line end", "[Option]\r\nFleft=1", "Option",
         "Ftop", 2, "[Option]\r\nFleft=1\r\nFtop=2\r\n"},
        {"missing key in an empty section", "[Option]\r\n[Other]\r\n", "Option", "Ftop", 2,
         "[Option]\r\nFtop=2\r\n[Other]\r\n"},
        {"missing section at the end", "; c\r\n[Other]\r\nk=v\r\n", "Option", "Fleft", 0,
         "; c\r\n[Other]\r\nk=v\r\n[Option]\r\nFleft=0\r\n"},
        {"missing section after a last line without line end", "[Other]\r\nk=v", "Option", "Fleft",
         0, "[Other]\r\nk=v\r\n[Option]\r\nFleft=0\r\n"},
        {"empty file", "", "Option", "CBDef", -1, "[Option]\r\nCBDef=-1\r\n"},
        {"key of the same name in another section untouched",
         "[Other]\r\nFleft = 5\r\n[Option]\r\nFleft = 6\r\n", "Option", "Fleft", 7,
         "[Other]\r\nFleft = 5\r\n[Option]\r\nFleft=7\r\n"},
        {"missing key after a bare CR at the end", "[Option]\r\nMemo=x\r", "Option", "Ftop", 2,
         "[Option]\r\nMemo=x\rFtop=2\r\n"},
        {"key after a bare CR replaced, the CR kept", "[Option]\r\nMemo=x\rFtop=2\r\n", "Option",
         "Ftop", 3, "[Option]\r\nMemo=x\rFtop=3\r\n"},
        {"key before a bare CR replaced", "[Option]\rFtop=2\rMemo=x\r", "Option", "Ftop", 4,
         "[Option]\rFtop=4\rMemo=x\r"},
        {"missing section after a bare CR at the end", "[Other]\r\nk=v\r", "Option", "Fleft", 0,
         "[Other]\r\nk=v\r[Option]\r\nFleft=0\r\n"},
        {"bytes that are not valid text kept", "\xff\xfe junk\r\n[Option]\r\nFleft=1\r\n", "Option",
         "Fleft", 2, "\xff\xfe junk\r\n[Option]\r\nFleft=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        writeBytes(c.before);
        IniFile(path()).writeInteger(c.section, c.key, c.value);
        EXPECT_EQ(readBytes(), c.after) << c.what;
    }
}

TEST_F(IniFileTest, HandEditedFileKeepsEveryOtherLineByteForByte) {
    // A double-byte character whose second byte, 0x40, is plain ASCII; it sits in a comment line
    // and must come back as the same two bytes.
    const std::string ideographicSpace = "\x81\x40";
    const std::string before = "; my settings" + ideographicSpace + "\r\n" +
                               "[Option]\r\n"
                               "; where the window was\r\n"
                               "Fleft   =   10   \r\n"
                               "Extra = keep me \r\n"
                               "\r\n"
                               "Ftop=20\r\n"
                               "[Mine]\r\n"
                               "CBDef = 9\r\n";
    writeBytes(before);
    IniFile ini(path());
    ini.writeInteger("Option", "Fleft", 300);
    ini.writeInteger("Option", "Ftop", -40);
    // CBDef exists only under [Mine], so this adds a line to [Option] after Ftop and leaves the 9
    // in the other section alone.
    ini.writeInteger("Option", "CBDef", 2);
    EXPECT_EQ(readBytes(), "; my settings" + ideographicSpace + "\r\n" +
                               "[Option]\r\n"
                               "; where the window was\r\n"
                               "Fleft=300\r\n"
                               "Extra = keep me \r\n"
                               "\r\n"
                               "Ftop=-40\r\n"
                               "CBDef=2\r\n"
                               "[Mine]\r\n"
                               "CBDef = 9\r\n");
    // The object that did the writing must also read the new values, not those it found at first.
    EXPECT_EQ(ini.readInteger("Option", "Fleft", 0), 300);
    EXPECT_EQ(ini.readInteger("Option", "Ftop", 0), -40);
    EXPECT_EQ(ini.readInteger("Option", "CBDef", 0), 2);
    EXPECT_EQ(ini.readInteger("Mine", "CBDef", 0), 9);
}

TEST_F(IniFileTest, MissingFileIsCreatedWithJustTheSectionAndKey) {
    IniFile(path()).writeInteger("Option", "Ftop", 107);
    EXPECT_EQ(readBytes(), "[Option]\r\nFtop=107\r\n");
}

TEST_F(IniFileTest, WriteFailureNamesTheFileAndChangesNothing) {
    // A directory that holds the file's name cannot be replaced by a file, so the save has to
    // fail.
    ASSERT_TRUE(QDir(temp.path()).mkdir("tesk.ini"));
    try {
        IniFile(path()).writeInteger("Option", "Fleft", 1);
        FAIL() << "no error";
    } catch (const IniFileError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), path() + QStringLiteral(" に書き込めません"));
    }
    EXPECT_TRUE(QDir(path()).exists());
    // Still empty, so the failed save left no work file inside the directory.
    EXPECT_TRUE(QDir(path()).isEmpty());
}

TEST_F(IniFileTest, WriteThatCannotFinishLeavesTheOldFile) {
    const std::string before = "; mine\r\n[Option]\r\nFleft = 5\r\n";
    writeBytes(before);
    bool failed = false;
    {
        // The limit lasts for this block only; the outcome is kept in a flag and checked once the
        // limit's object is gone.
        FileGrowthLimit full;
        try {
            IniFile(path()).writeInteger("Option", "Fleft", 123456);
        } catch (const IniFileError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(readBytes(), before);
    // A replacement that was begun but not finished must not stay behind next to the old file.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"tesk.ini"});
}

// A FIFO in place of the file would block any open of it until a writer came: it is
// read as no file and never written, and the save says so at once.
TEST_F(IniFileTest, AFifoInPlaceOfTheFileIsNeitherReadNorWritten) {
    ASSERT_EQ(mkfifo(path().toStdString().c_str(), 0600), 0);
    alarm(20);  // an open that blocked would end the test program instead of hanging it
    EXPECT_EQ(IniFile(path()).readInteger("Option", "Fleft", -7), -7);
    QString message;
    try {
        IniFile(path()).writeInteger("Option", "Fleft", 1);
    } catch (const IniFileError& e) {
        message = QString::fromUtf8(e.what());
    }
    // Cancels the pending alarm, which would otherwise end the program during a later test.
    alarm(0);
    EXPECT_EQ(message, path() + QStringLiteral(" に書き込めません"));
    struct stat st {};
    // lstat looks at the path itself and does not open it, so the check cannot block on the FIFO.
    ASSERT_EQ(lstat(path().toStdString().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Qt lists a FIFO only when QDir::System is given; without it the list would be empty.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"tesk.ini"});
}

TEST_F(IniFileTest, WriteOnAFullDiskLeavesTheOldFile) {
    const SmallDisk disk(temp.filePath("disk").toStdString(), 64 * 1024);
    // Where the small disk cannot be mounted the test is skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const QString file = QString::fromStdString(disk.dir()) + "tesk.ini";
    // A hand-edited file nearly as large as the disk: its replacement does not fit beside it.
    const std::string before = "[Option]\r\nFleft=5\r\n; " + std::string(40000, 'c') + "\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before.data(), static_cast<qint64>(before.size())),
                  static_cast<qint64>(before.size()));
    }
    QString message;
    try {
        IniFile(file).writeInteger("Option", "Fleft", 6);
    } catch (const IniFileError& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(message, file + QStringLiteral(" に書き込めません"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), before);
    // QDir::Hidden is included so that a leftover work file whose name starts with a dot would
    // show up as well.
    EXPECT_EQ(QDir(QString::fromStdString(disk.dir()))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"tesk.ini"});
}

// The settings hold no password: a file already there keeps the permissions its owner
// gave it; a new one is the owner's alone.
TEST_F(IniFileTest, AReplacedFileKeepsItsPermissionsAndANewOneIsTheOwners) {
    const std::string file = path().toStdString();
    IniFile(path()).writeInteger("Option", "Fleft", 1);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const mode_t mode : {0644u, 0640u, 0600u}) {
        chmod(file.c_str(), mode);
        // The mode doubles as the value, so each round writes a different number (0644 is 420,
        // 0640 is 416, 0600 is 384) and a save that did nothing would show in the read below.
        IniFile(path()).writeInteger("Option", "Fleft", static_cast<int>(mode));
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read("Option", "Fleft"), static_cast<int>(mode));
    }
}

TEST_F(IniFileTest, RepeatedSavesAfterABareCrAddNoDuplicate) {
    // The file ends in a bare CR, so the first save puts Ftop right behind it. The second save
    // finds that key only if it takes the CR as a line end; otherwise it would add another Ftop.
    writeBytes("[Option]\r\nFleft=1\r\nMemo=x\r");
    IniFile ini(path());
    for (int save = 0; save < 3; ++save)
        ini.writeIntegers("Option", {{"Ftop", save}, {"CBDef", 2}});
    // The rounds write 0, 1 and 2, so a single Ftop line with the last value remains.
    EXPECT_EQ(readBytes(), "[Option]\r\nFleft=1\r\nMemo=x\rFtop=2\r\nCBDef=2\r\n");
    EXPECT_EQ(ini.readInteger("Option", "Ftop", -1), 2);
}

TEST_F(IniFileTest, SaveWhereNoNewFileCanBeMadeFailsAndKeepsTheFile) {
    const std::string before = "; mine\r\n[Option]\r\nFleft = 5\r\n; more of mine\r\n";
    writeBytes(before);
    QString message;
    {
        NoNewFilesIn readOnlyFolder(temp.path().toStdString());
        // Proves that the folder really refuses new files, which permissions alone would not
        // ensure for a privileged user.
        ASSERT_FALSE(QFile(temp.filePath("probe")).open(QIODevice::WriteOnly));
        // The old file can still be opened for writing, so overwriting it in place would be
        // possible; the save must fail instead of falling back to that. Opening it ReadWrite does
        // not cut it.
        ASSERT_TRUE(QFile(path()).open(QIODevice::ReadWrite));
        // A disk that fills half-way through: a write in place would cut the file short.
        FileGrowthLimit full(before.size() / 2);
        try {
            IniFile(path()).writeIntegers("Option", {{"Fleft", 123456}, {"Ftop", 7}});
        } catch (const IniFileError& e) {
            message = QString::fromUtf8(e.what());
        }
    }
    EXPECT_EQ(message, path() + QStringLiteral(" に書き込めません"));
    // Checked outside the block, after both obstacles have been lifted.
    EXPECT_EQ(readBytes(), before);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"tesk.ini"});
}

TEST_F(IniFileTest, SeveralKeysGoInOneReplace) {
    const std::string before = "; c\r\n[Option]\r\nFleft = 0\r\nFtop  = 0\r\n[Mine]\r\nx=1\r\n";
    writeBytes(before);
    IniFile one(path());
    one.writeInteger("Option", "Fleft", 300);
    one.writeInteger("Option", "Ftop", -40);
    one.writeInteger("Option", "CBDef", 2);
    // The result of three separate saves serves as the model for the single call below.
    const std::string keyByKey = readBytes();

    writeBytes(before);
    IniFile(path()).writeIntegers("Option", {{"Fleft", 300}, {"Ftop", -40}, {"CBDef", 2}});
    EXPECT_EQ(readBytes(), keyByKey);
    EXPECT_EQ(keyByKey, "; c\r\n[Option]\r\nFleft=300\r\nFtop=-40\r\nCBDef=2\r\n[Mine]\r\nx=1\r\n");

    // All or nothing: a key that cannot be written stops the whole save, the keys
    // before it included.
    writeBytes(before);
    // The emoji has no code in CP932, so its key cannot be stored. It stands last, so the two
    // valid keys before it would show in the file if they were written one at a time.
    EXPECT_THROW(IniFile(path()).writeIntegers(
                     "Option", {{"Fleft", 1}, {"Ftop", 2}, {QStringLiteral("\U0001F600"), 3}}),
                 IniFileError);
    EXPECT_EQ(readBytes(), before);
}

TEST_F(IniFileTest, WriteIntoAMissingDirectoryFails) {
    IniFile ini(temp.filePath("gone/tesk.ini"));
    EXPECT_THROW(ini.writeInteger("Option", "Fleft", 1), IniFileError);
    // The save must not create the missing folder on its own.
    EXPECT_FALSE(QFile::exists(temp.filePath("gone")));
}

}  // namespace
