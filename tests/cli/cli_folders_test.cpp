// Which table vantry-cli opens without --table, and how many backups its writes keep: the
// window's folder rule and its settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRun.h"
#include "store/OpenTable.h"
#include "support/FolderEntries.h"
#include "support/TableFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kMaster = std::string(TableDir::kPassword) + "\n";

// A copy of the tool in folder, as an installation or a portable folder has it.
std::string copyOfTool(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / "vantry-cli";
    fs::copy_file(CliRun::program(), copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

void writeSettings(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

size_t backupsBeside(const std::string& table) {
    const fs::path folder = fs::path(table).parent_path() / "backups";
    return fs::exists(folder) ? folderEntries(folder.string()).size() : 0;
}

struct Layout {
    const char* title;
    bool portable;         // the tool beside the table, else installed, the table in XDG
    std::string settings;  // tesk.ini's text; "" for no file
    size_t backups;        // after three additions
};

class CliFolders : public ::testing::TestWithParam<Layout> {};

TEST_P(CliFolders, TheDefaultTableAndTheBackupCountAreTheWindows) {
    const Layout& layout = GetParam();
    TableDir dir;
    const fs::path root = dir.dir();
    const fs::path home = root / "home";
    fs::create_directories(home);
    std::string tool, table, settings;
    if (layout.portable) {
        tool = copyOfTool(root / "portable");
        table = (root / "portable" / "Passwd.db").string();
        settings = (root / "portable" / "tesk.ini").string();
    } else {
        tool = copyOfTool(root / "bin");
        table = (home / ".local/share/vantry/Passwd.db").string();
        settings = (home / ".config/vantry/tesk.ini").string();
    }
    fs::create_directories(fs::path(table).parent_path());
    dir.createTableAt(table, {named("Apple")});
    dir.tableAt(table).release();
    if (!layout.settings.empty()) writeSettings(settings, layout.settings);

    for (const char* name : {"One", "Two", "Three"}) {
        CliInput input{kMaster, {}};
        input.home = home.string();
        input.program = tool;
        const CliResult result =
            CliRun::run({"add", name, "--generate", "--password-fd", "3"}, input);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(namesOf(TableDir::rowsAt(table)),
              (std::vector<std::string>{"Apple", "One", "Three", "Two"}));
    EXPECT_EQ(backupsBeside(table), layout.backups);
    // Nothing was made where the rule does not look.
    EXPECT_EQ(fs::exists(root / "bin" / "Passwd.db"), false);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CliFolders,
    ::testing::Values(Layout{"PortableWithoutSettings", true, "", 3},
                      Layout{"PortableKeepingTwo", true, "[Option]\r\nBackups=2\r\n", 2},
                      Layout{"InstalledBackupsOff", false,
                             "; comment\r\n[option]\r\n  backups = 0 \r\n", 0},
                      Layout{"InstalledKeyInAnotherSection", false,
                             "[Window]\nBackups=1\n[Option]\nAutoLock=5\n", 3},
                      Layout{"InstalledValueOutOfRange", false, "[Option]\rBackups=5000\r", 3}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.title); });

}  // namespace
