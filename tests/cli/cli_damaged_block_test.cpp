// vantry-cli reading a table file with one damaged block: a command that reads the block
// says the file is damaged and prints nothing; any other prints what it printed before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "container/ContainerFormat.h"
#include "container/SealedBlocks.h"
#include "container/TableFileError.h"
#include "store/TableImageFile.h"
#include "support/TableFixture.h"

namespace {

const std::string kMaster = std::string(TableDir::kPassword) + "\n";

// The table's image as the whole unlock decrypts it.
std::string imageOf(const std::string& path) {
    const TableImageFile file = TableImageFile::unlockKey(path, TableDir::kPassword);
    const TableImageFile::Image image = file.readBack();
    std::string bytes(reinterpret_cast<const char*>(image.bytes),
                      static_cast<std::size_t>(image.size));
    sqlite3_free(image.bytes);
    return bytes;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliDamagedBlock : public ::testing::Test {
  protected:
    CliResult cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin() + 1, {"--table", dir.tablePath(), "--password-fd", "3"});
        return CliRun::run(arguments, {kMaster});
    }

    TableDir dir;
};

TEST_F(CliDamagedBlock, ReadsThatMeetTheBlockFailAsDamagedAndOthersAreUnchanged) {
    // Long notes spread the accounts over many blocks.
    std::vector<Account> rows;
    for (int i = 0; i < 800; ++i)
        rows.push_back({"名前" + std::to_string(i), "id" + std::to_string(i),
                        "secret-" + std::to_string(i) + "-pw", "", "",
                        std::string(200 + i % 300, 'n')});
    dir.createTable(rows);
    dir.table().release();
    const std::string exported = dir.dir() + "export.csv";

    std::vector<std::string> names;
    for (size_t i = 0; i < rows.size(); i += 25) names.push_back(rows[i][0]);
    const std::string target = rows[400][0];
    names.push_back(target);
    const CliResult list = cli({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<CliResult> shown;
    for (const std::string& name : names) {
        shown.push_back(cli({"show", name, "--reveal"}));
        ASSERT_EQ(shown.back().exitCode, 0) << shown.back().err;
    }
    ASSERT_EQ(cli({"export", exported, "--utf8"}).exitCode, 0);
    std::filesystem::remove(exported);

    // A byte in the middle of the block that holds the target's row.
    const std::string image = imageOf(dir.tablePath());
    const std::size_t page = image.find(rows[400][2]) / container::kBlockSize;
    std::string damaged = fileBytes(dir.tablePath());
    ASSERT_GT(page, 0u);
    ASSERT_LT(page + 1, container::blockCount(image.size()));
    damaged[sealedblocks::offsetOf(container::kFormatVersion, page) + 1000] ^= 0x01;
    std::ofstream(dir.tablePath(), std::ios::binary | std::ios::trunc) << damaged;
    const std::string refusal =
        "vantry-cli: " + std::string(DamagedTableFile(dir.tablePath()).what()) + "\n";

    const auto refused = [&](const CliResult& got, const std::string& what) {
        EXPECT_EQ(got.exitCode, 1) << what;
        EXPECT_EQ(got.err, refusal) << what;
        EXPECT_EQ(got.out, "") << what;
    };
    refused(cli({"show", target, "--reveal"}), target);
    refused(cli({"export", exported, "--utf8"}), "export");
    EXPECT_FALSE(std::filesystem::exists(exported));
    // Every other read either meets only sound blocks and prints what it printed before,
    // or meets the damaged one and is refused.
    const auto sameOrRefused = [&](const CliResult& got, const CliResult& expected,
                                   const std::string& what) {
        if (got.exitCode != 0) return refused(got, what);
        EXPECT_EQ(got.out, expected.out) << what;
        EXPECT_EQ(got.err, "") << what;
    };
    sameOrRefused(cli({"list"}), list, "list");
    int sound = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const CliResult got = cli({"show", names[i], "--reveal"});
        sameOrRefused(got, shown[i], names[i]);
        sound += got.exitCode == 0 ? 1 : 0;
    }
    // Accounts in other blocks are still read.
    EXPECT_GT(sound, static_cast<int>(names.size()) / 2);
    // Reading wrote nothing: not even the damaged file was touched.
    EXPECT_TRUE(fileBytes(dir.tablePath()) == damaged);
}

}  // namespace
