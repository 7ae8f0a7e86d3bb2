// vantry-cli against a real table file: each command as a script would run it, then the
// file as the window opens it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRun.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "support/FolderEntries.h"
#include "support/TableFixture.h"

namespace {

const std::string kMaster = std::string(TableDir::kPassword) + "\n";

class CliRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.createTable({{"かめ", "turtle", "kame-pass", "", "", ""},
                         {"Apple", "tim", "apple-pass", "https://apple.example", "", "memo"}});
        dir.table().release();
    }

    CliResult cli(std::vector<std::string> arguments, const std::string& stdinText = {},
                  const std::string& passwords = kMaster) {
        arguments.insert(arguments.end(), {"--table", dir.tablePath(), "--password-fd", "3"});
        return CliRun::run(arguments, {passwords, stdinText});
    }

    TableDir dir;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CliRoundTrip, AddListShowEditRemoveExportImportThenTheWindowOpensTheFile) {
    CliResult added = cli({"add", "がっこう", "--user", "taro", "--homepage",
                           "https://school.example", "--notes", "二行の\n備考", "--password-stdin"},
                          "school-pass\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "");

    CliResult listed = cli({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Latin letters before kana, が with か: the window's order.
    EXPECT_EQ(listed.out, "Apple\nがっこう\nかめ\n");

    // Not a terminal: the bare value, for a pipe.
    CliResult password = cli({"show", "がっこう", "--field", "password"});
    ASSERT_EQ(password.exitCode, 0) << password.err;
    EXPECT_EQ(password.out, "school-pass");

    CliResult edited = cli({"edit", "がっこう", "--rename", "学校", "--mail", "t@school.example"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    CliResult shown = cli({"show", "学校"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "name: 学校\nuser: taro\npassword: ●●●●●●\nhomepage: https://school.example\n"
              "mail: t@school.example\nnotes: 二行の\n備考\n");

    CliResult removed = cli({"remove", "Apple"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;

    const std::string exported = dir.dir() + "out.txt";
    CliResult exportRun = cli({"export", exported, "--utf8"});
    ASSERT_EQ(exportRun.exitCode, 0) << exportRun.err;
    EXPECT_EQ(std::filesystem::status(exported).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(fileText(exported).find("school-pass"), std::string::npos);

    // The exported file put back in place of the changed table gives the same accounts.
    const std::vector<Account> before = dir.rows();
    ASSERT_EQ(cli({"remove", "学校"}).exitCode, 0);
    ASSERT_EQ(cli({"add", "Extra", "--generate"}).exitCode, 0);
    CliResult imported = cli({"import", exported, "--replace"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(dir.rows(), before);

    // The window's way in: the file under its master password, through the data module.
    OpenTable table(dir.tablePath());
    table.unlock(TableDir::kPassword);
    AccountModule module;
    module.All.setTable(&table);
    module.All.open();
    ASSERT_EQ(module.All.recordCount(), 2);
    EXPECT_EQ(module.All.shownText(0, 0), "かめ");
    EXPECT_EQ(module.All.shownText(1, 0), "学校");
    EXPECT_EQ(module.All.shownText(1, 2), "school-pass");
    EXPECT_EQ(module.All.shownText(1, 4), "t@school.example");
    module.release();
    // Every save was backed up first, as the window's are.
    EXPECT_FALSE(folderEntries(dir.dir() + "backups").empty());
}

}  // namespace
