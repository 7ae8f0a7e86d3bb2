/*
 * Checks where the table and the settings are kept: together in the program's own folder, or apart
 * in per-user folders worked out from HOME and the XDG variables. The rule is first tried through
 * choose() with facts stated by hand, then through find(), which gathers those facts from folders
 * on disk, including a read-only medium. The last tests call the make functions on a chosen result
 * and look at the modes and errors that come out. Expected paths are compared as whole strings, so
 * a folder's closing separator is part of what is checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/ProgramFolders.h"
#include "store/ProgramFoldersError.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

using Folder = ProgramFolders::ProgramFolder;
using Environment = ProgramFolders::Environment;

const std::string kProgram = "/opt/vantry/";
// What HOME=/home/u gives when neither XDG folder is usable. The tests append file names directly
// to these folders, so the closing separator has to stay.
const std::string kData = "/home/u/.local/share/vantry/";
const std::string kConfig = "/home/u/.config/vantry/";

// What is known of the program folder kProgram. Plain flags: a table of aggregates that
// hold strings trips the Release compiler's uninitialized-use warning.
struct FolderFacts {
    // The case table fills these by position, so their order matters: {false, false, true} means a
    // read-only folder that holds the table.
    bool writable = false;
    bool isInstallFolder = false;
    bool holdsTable = false;
    bool holdsSettings = false;
};

struct RuleCase {
    const char* what;
    FolderFacts program;
    Environment environment;
    bool portable;
    std::string tableFolder;
    std::string settingsFolder;
};

TEST(ProgramFoldersTest, TheRuleChoosesTheProgramFolderOrTheUsersFolders) {
    // The fields are HOME, the XDG data folder and the XDG config folder, in that order; an empty
    // string stands for a variable that is not set.
    const Environment home{"/home/u", "", ""};
    // A folder holding either file is portable whatever else is true of it; without one it must be
    // writable and not the install folder. So {true, true} goes to the user's folders, while
    // {true, true, true} stays. An XDG folder counts only when absolute: "/conf/" gives
    // "/conf/vantry/" with no doubled separator, and "./conf" falls back to HOME.
    const std::vector<RuleCase> cases = {
        {"writable program folder", {true}, home, true, kProgram, kProgram},
        {"read-only program folder", {}, home, false, kData, kConfig},
        {"read-only folder holding the table",
         {false, false, true},
         home,
         true,
         kProgram,
         kProgram},
        {"read-only folder holding the settings",
         {false, false, false, true},
         home,
         true,
         kProgram,
         kProgram},
        // Root may write to the install folder; it still is no place for a table.
        {"writable install folder", {true, true}, home, false, kData, kConfig},
        {"install folder holding the table", {true, true, true}, home, true, kProgram, kProgram},
        {"install folder holding the settings",
         {false, true, false, true},
         home,
         true,
         kProgram,
         kProgram},
        {"XDG folders set",
         {},
         {"/home/u", "/data", "/conf/"},
         false,
         "/data/vantry/",
         "/conf/vantry/"},
        {"XDG folders relative", {}, {"/home/u", "data", "./conf"}, false, kData, kConfig},
        {"HOME ending with a separator", {}, {"/home/u/", "", ""}, false, kData, kConfig},
        {"no HOME, XDG folders set",
         {},
         {"", "/data", "/conf"},
         false,
         "/data/vantry/",
         "/conf/vantry/"},
        {"portable needs no HOME", {true}, {}, true, kProgram, kProgram},
    };
    for (const RuleCase& c : cases) {
        Folder program;
        program.path = kProgram;
        program.writable = c.program.writable;
        program.isInstallFolder = c.program.isInstallFolder;
        program.holdsTable = c.program.holdsTable;
        program.holdsSettings = c.program.holdsSettings;
        const ProgramFolders folders = ProgramFolders::choose(program, c.environment);
        EXPECT_EQ(folders.portable(), c.portable) << c.what;
        EXPECT_EQ(folders.tableFolder(), c.tableFolder) << c.what;
        EXPECT_EQ(folders.settingsFolder(), c.settingsFolder) << c.what;
        EXPECT_EQ(folders.tablePath(), c.tableFolder + "Passwd.db") << c.what;
        EXPECT_EQ(folders.settingsPath(), c.settingsFolder + "tesk.ini") << c.what;
    }
}

TEST(ProgramFoldersTest, WithoutHomeOrAnXdgFolderTheUsersFoldersAreAnError) {
    const struct {
        const char* what;
        Environment environment;
        // The variable the message has to name. The data folder comes first, so with nothing set
        // it is XDG_DATA_HOME; XDG_CONFIG_HOME is named only once the data folder is settled.
        const char* missing;
    } cases[] = {
        {"nothing set", {}, "XDG_DATA_HOME"},
        {"only the data folder", {"", "/data", ""}, "XDG_CONFIG_HOME"},
        {"relative HOME", {"home/u", "", ""}, "XDG_DATA_HOME"},
        {"relative XDG folders", {"", "data", "/conf"}, "XDG_DATA_HOME"},
    };
    for (const auto& c : cases) {
        try {
            // With only a path given, the program folder does not qualify as portable, which
            // forces the environment to be used.
            ProgramFolders::choose({kProgram}, c.environment);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ProgramFoldersError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("HOME"), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find(c.missing), std::string::npos) << c.what << ": " << message;
        }
    }
}

void touch(const std::string& path) {
    // The temporary stream is closed at the end of the statement, so the file is on disk when the
    // function returns.
    std::ofstream(path) << "x";
}

// The rule over a real program folder: what it holds, whether it is the install folder.
TEST(ProgramFoldersTest, FindLooksAtTheProgramFolderOnDisk) {
    const Environment home{"/home/u", "", ""};
    const struct {
        const char* what;
        const char* holds;  // a file put in the program folder first, or nullptr
        bool installedHere;
        bool viaLink;  // the install folder named through a symbolic link
        bool portable;
    } cases[] = {
        {"writable folder", nullptr, false, false, true},
        {"the install folder", nullptr, true, false, false},
        {"the install folder through a link", nullptr, true, true, false},
        {"the install folder holding the table", "Passwd.db", true, false, true},
        {"the install folder holding the settings", "tesk.ini", true, false, true},
    };
    for (const auto& c : cases) {
        TableDir dir;
        const std::string program = dir.dir() + "bin/";
        std::filesystem::create_directory(program);
        if (c.holds) touch(program + c.holds);
        // Unless the case says otherwise, the install folder is a real but different folder, so a
        // writable program folder remains portable.
        std::string install = dir.dir() + "elsewhere";
        std::filesystem::create_directory(install);
        if (c.installedHere) install = program;
        if (c.viaLink) {
            // The link's path differs from the program folder's as text, so the two match only if
            // the link is resolved.
            std::filesystem::create_directory_symlink(program, dir.dir() + "link");
            install = dir.dir() + "link";
        }
        const ProgramFolders folders = ProgramFolders::find(program + "vantry", home, install);
        EXPECT_EQ(folders.portable(), c.portable) << c.what;
        EXPECT_EQ(folders.tableFolder(), c.portable ? program : kData) << c.what;
        EXPECT_EQ(folders.settingsFolder(), c.portable ? program : kConfig) << c.what;
    }
}

// A medium nobody can write, root included (a chmod does not stop root).
TEST(ProgramFoldersTest, FindTakesAReadOnlyProgramFolderOnlyWhenItHoldsOurFiles) {
    const Environment home{"/home/u", "", ""};
    const struct {
        const char* holds;
        bool portable;
    } cases[] = {{nullptr, false}, {"Passwd.db", true}, {"tesk.ini", true}};
    for (const auto& c : cases) {
        TableDir dir;
        SmallDisk disk(dir.dir() + "disk", 1 << 16);
        // The skip leaves the whole test, not just this case.
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        // The file has to be written before the remount, after which nothing can be added.
        if (c.holds) touch(disk.dir() + c.holds);
        ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";
        // The install folder named here is never created, so being read-only is all that speaks
        // against the program folder.
        const ProgramFolders folders =
            ProgramFolders::find(disk.dir() + "vantry", home, dir.dir() + "nowhere");
        EXPECT_EQ(folders.portable(), c.portable) << (c.holds ? c.holds : "empty");
        EXPECT_EQ(folders.tablePath(), (c.portable ? disk.dir() : kData) + "Passwd.db");
        // The folder is there already: a write-protected medium's table still opens.
        if (c.portable) {
            EXPECT_NO_THROW(folders.makeTableFolder());
        }
    }
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so a
    // stray special bit also fails a comparison with 0700. If stat fails, the zeroed struct gives
    // 0.
    return st.st_mode & 07777;
}

// Sets the umask while it lives.
class Umask {
  public:
    // umask() returns the mask it replaces, so one call both sets and saves. The mask belongs to
    // the whole process, hence the restore in the destructor.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t saved_;
};

TEST(ProgramFoldersTest, MakesEachMissingFolderMode0700AndLeavesExistingOnes) {
    // 0277 would leave a folder made by mkdir alone unusable to its owner.
    for (const mode_t mask : {mode_t{022}, mode_t{0277}}) {
        TableDir dir;
        const std::string home = dir.dir() + "home";
        // These two folders are set up before the mask changes and given their modes by chmod, so
        // the values checked at the end do not depend on the umask the test was started with.
        std::filesystem::create_directory(home);
        ::chmod(home.c_str(), 0755);
        std::filesystem::create_directory(home + "/.config");
        ::chmod((home + "/.config").c_str(), 0751);
        const ProgramFolders folders = ProgramFolders::choose({dir.dir()}, {home, "", ""});
        {
            // Under 0277 a plain mkdir with 0700 yields 0500, where an ordinary owner could not
            // create the next folder down. The block ends before the modes are read, which puts
            // the old mask back.
            Umask umask(mask);
            folders.makeTableFolder();
            folders.makeSettingsFolder();
            folders.makeTableFolder();  // a second time changes nothing
        }
        for (const std::string made :
             {"/.local", "/.local/share", "/.local/share/vantry", "/.config/vantry"})
            EXPECT_EQ(modeOf(home + made), 0700u) << made << " umask " << mask;
        EXPECT_EQ(modeOf(home), 0755u);
        // 0751 differs from the 0700 given to new folders, so tightening an existing parent would
        // show here.
        EXPECT_EQ(modeOf(home + "/.config"), 0751u);
    }
}

TEST(ProgramFoldersTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    TableDir dir;
    const std::string home = dir.dir() + "home";
    const ProgramFolders folders = ProgramFolders::choose({dir.dir()}, {home, "", ""});
    const struct {
        const char* what;
        const std::string file;  // a file where a folder belongs
    } cases[] = {
        {"HOME is a file", home},
        {"the program's folder is a file", home + "/.local/share/vantry"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, be it a file or a tree. In the first case the parent
        // is the test's own folder, which exists already; in the second, .local/share is built so
        // that only the last component is blocked.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(std::filesystem::path(c.file).parent_path());
        touch(c.file);
        try {
            folders.makeTableFolder();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ProgramFoldersError& e) {
            const std::string message = e.what();
            // The message names the full table folder in both cases, even when the obstacle is
            // HOME further up.
            EXPECT_NE(message.find(folders.tableFolder()), std::string::npos) << message;
            EXPECT_NE(message.find("フォルダーではありません"), std::string::npos) << message;
        }
        // The file in the way must survive: it is neither deleted nor replaced by a folder.
        EXPECT_TRUE(std::filesystem::is_regular_file(c.file)) << c.what;
    }
}

}  // namespace
