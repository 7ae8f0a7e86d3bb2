// Conflict copies that sync tools leave beside the table file: recognised by name, found,
// and put away in the backups folder without touching the backups' own rotation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/ConflictCopies.h"
#include "store/TableBackups.h"
#include "support/FolderEntries.h"
#include "support/NoNewFilesIn.h"
#include "support/TableFixture.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so only a comparison with non-empty text
// shows that the file is there.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what a file held before. A missing parent folder is not reported: the stream fails to
// open and nothing is written, so callers create folders first.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ConflictCopiesTest, NamesOfEachSyncToolAreRecognisedAndNothingElse) {
    // The right shape is not enough, as the digits must also form a real date and time: month 13,
    // hour 24, second 61 and day 32 are all refused. The marker goes between stem and extension,
    // and the extension is split off at the last dot, so my.keys.db has the stem my.keys. Case
    // matters in the extension and in Syncthing's seven-character ID.
    const struct {
        // May be a bare name or a full path, of which only the last part counts, as the final case
        // shows. The candidate is given as a bare name throughout.
        const char* table;
        const char* candidate;
        bool copy;
    } cases[] = {
        // Syncthing
        {"Passwd.db", "Passwd.sync-conflict-20261215-101500-ABCDEF1.db", true},
        {"Passwd.db", "Passwd.sync-conflict-20261231-235959-Z234567.db", true},
        {"Passwd.db", "Passwd.sync-conflict-2026121-101500-ABCDEF1.db", false},
        {"Passwd.db", "Passwd.sync-conflict-20261315-101500-ABCDEF1.db", false},
        {"Passwd.db", "Passwd.sync-conflict-20261215-241500-ABCDEF1.db", false},
        {"Passwd.db", "Passwd.sync-conflict-20261215-101500-ABCDEF.db", false},
        {"Passwd.db", "Passwd.sync-conflict-20261215-101500-abcdef1.db", false},
        {"Passwd.db", "Passwd.sync-conflict-20261215-101500-ABCD-F1.db", false},
        {"Passwd.db", "Passwd.db.sync-conflict-20261215-101500-ABCDEF1", false},
        {"Passwd.db", "Other.sync-conflict-20261215-101500-ABCDEF1.db", false},
        // Nextcloud and ownCloud desktop clients, and earlier ownCloud
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15 101500).db", true},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15 101561).db", false},
        {"Passwd.db", "Passwd_conflict-20261215-101500.db", true},
        {"Passwd.db", "Passwd_conflict-20261215-1015.db", false},
        // Dropbox, its counter inside the parentheses or after them
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15).db", true},
        {"Passwd.db", "Passwd (Taro's conflicted copy 2026-12-15).db", true},
        {"Passwd.db", "Passwd (Taro Yamada's conflicted copy 2026-12-15).db", true},
        {"Passwd.db", "Passwd (Taro\u2019s conflicted copy 2026-12-15).db", true},
        {"Passwd.db", "Passwd (Taro のコンフリクトしたコピー 2026-12-15).db", true},
        {"Passwd.db", "Passwd (競合コピー 2026-12-15).db", true},
        {"Passwd.db", "Passwd (山田 の競合コピー 2026-12-15).db", true},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15) (1).db", true},
        {"Passwd.db", "Passwd (Taro's conflicted copy 2026-12-15 (2)).db", true},
        {"Passwd.db", "Passwd (conflicted copy).db", false},
        {"Passwd.db", "Passwd ('s conflicted copy 2026-12-15).db", false},
        {"Passwd.db", "Passwd (のコンフリクトしたコピー 2026-12-15).db", false},
        {"Passwd.db", "Passwd (copy 2026-12-15).db", false},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-32).db", false},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15) (x).db", false},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15.db", false},
        {"Passwd.db", "Passwd.db (conflicted copy 2026-12-15)", false},
        {"Passwd.db", "Passwd2 (conflicted copy 2026-12-15).db", false},
        {"Passwd.db", "Passwd (conflicted copy 2026-12-15).DB", false},
        // The table, its in-use file, backups, scratch files of this program and the tools
        {"Passwd.db", "Passwd.db", false},
        {"Passwd.db", "Passwd.db.lock", false},
        {"Passwd.db", "Passwd-20261215-101500.db", false},
        {"Passwd.db", "Passwd-20261215-101500-2.db", false},
        {"Passwd.db", "Passwd.db.0123456789abcdef.tmp", false},
        {"Passwd.db", ".syncthing.Passwd.db.tmp", false},
        {"Passwd.db", "~syncthing~Passwd.db.tmp", false},
        {"Passwd.db", "Passwd.db.part", false},
        {"Passwd.db", ".~lock.Passwd.db#", false},
        {"Passwd.db", "", false},
        // Any stem and extension
        {"Keys.vault", "Keys.sync-conflict-20261215-101500-ABCDEF1.vault", true},
        {"Keys.vault", "Keys (conflicted copy 2026-12-15).vault", true},
        {"Keys.vault", "Keys.sync-conflict-20261215-101500-ABCDEF1.db", false},
        {"my.keys.db", "my.keys.sync-conflict-20261215-101500-ABCDEF1.db", true},
        {"Passwd", "Passwd.sync-conflict-20261215-101500-ABCDEF1", true},
        {"Passwd", "Passwd (conflicted copy 2026-12-15)", true},
        {"/some/folder/Passwd.db", "Passwd_conflict-20261215-101500.db", true},
    };
    // Only strings are compared: none of these files exists, so the answer cannot depend on what
    // is on disk.
    for (const auto& c : cases)
        EXPECT_EQ(ConflictCopies::isConflictCopyOf(c.table, c.candidate), c.copy)
            << c.table << " / " << c.candidate;
}

// Each test gets its own folder. The helpers only build paths, so a test that wants a file or the
// backups folder there has to create it.
class ConflictCopiesFolder : public testing::Test {
  protected:
    std::string table() const { return dir.tablePath(); }
    std::string beside(const std::string& name) const { return dir.dir() + name; }
    // Asked of TableBackups rather than spelled out, so these tests follow wherever the backups
    // go.
    std::string backups() const { return TableBackups::folderOf(table()); }
    std::string inBackups(const std::string& name) const { return backups() + "/" + name; }

    TableDir dir;
};

TEST_F(ConflictCopiesFolder, FindListsTheRegularCopiesBesideTheTableByName) {
    writeFile(table(), "table");
    // Listed in the byte order of their names: after "Passwd" come a space, a dot and an
    // underscore, which sort in that order. The comparison at the end depends on it.
    const std::vector<std::string> copies = {"Passwd (conflicted copy 2026-12-15).db",
                                             "Passwd.sync-conflict-20261215-101500-ABCDEF1.db",
                                             "Passwd_conflict-20261214-090000.db"};
    for (const std::string& name : copies) writeFile(beside(name), name);
    // Near misses: a backup, the lock file, another table, and a conflict copy belonging to that
    // other table.
    for (const char* other : {"Passwd-20261215-101500.db", "Passwd.db.lock", "Other.db",
                              "Other.sync-conflict-20261215-101500-ABCDEF1.db"})
        writeFile(beside(other), "not a copy");
    // Named like copies, but a link and a folder.
    fs::create_symlink(table(), beside("Passwd.sync-conflict-20261216-101500-ABCDEF1.db"));
    // The name alone would pass as a copy, so it is the kind of entry that has to keep this folder
    // out of the result.
    fs::create_directory(beside("Passwd (競合コピー 2026-12-16).db"));
    // In the backups folder, already put away.
    fs::create_directory(backups());
    // find looks only beside the table, so a copy that was already put away is not offered again.
    writeFile(inBackups("Passwd.sync-conflict-20261201-101500-ABCDEF1.db"), "earlier");

    std::vector<std::string> expected;
    // The result holds full paths, not bare names, so each can be handed to moveToBackups as it
    // is.
    for (const std::string& name : copies) expected.push_back(beside(name));
    EXPECT_EQ(ConflictCopies::find(table()), expected);
}

TEST_F(ConflictCopiesFolder, FindInAMissingFolderFindsNothing) {
    // A folder that cannot be listed gives an empty result rather than an exception.
    EXPECT_TRUE(ConflictCopies::find(dir.dir() + "missing/Passwd.db").empty());
    // Here the table's path runs through a plain file, so listing fails for another reason than a
    // missing folder.
    writeFile(beside("file"), "");
    EXPECT_TRUE(ConflictCopies::find(dir.dir() + "file/Passwd.db").empty());
}

TEST_F(ConflictCopiesFolder, AMovedCopyKeepsItsNameAndBytesInAPrivateBackupsFolder) {
    writeFile(table(), "table");
    const std::string name = "Passwd (Taro's conflicted copy 2026-12-15).db";
    writeFile(beside(name), "the other machine's table");

    // The backups folder does not exist yet, so the move has to create it. The checks on its place
    // and mode below rest on that.
    const std::string moved = ConflictCopies::moveToBackups(beside(name), table());
    EXPECT_EQ(moved, inBackups(name));
    EXPECT_EQ(bytesOf(moved), "the other machine's table");
    EXPECT_FALSE(fs::exists(beside(name)));
    EXPECT_EQ(bytesOf(table()), "table");
    // Exactly 0700: nobody but the owner may list or enter the folder. The mask with perms::all
    // leaves out the file type and other values that are not permissions.
    EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(ConflictCopies::find(table()).empty());
}

// A copy of the same name put away before stays as it is; the newer one is numbered.
TEST_F(ConflictCopiesFolder, AMovedCopyNeverReplacesAFileInTheBackupsFolder) {
    const std::string name = "Passwd.sync-conflict-20261215-101500-ABCDEF1.db";
    fs::create_directory(backups());
    writeFile(inBackups(name), "put away before");
    // Numbers start at 2 and go before the extension, so the name still ends in .db.
    const std::vector<std::string> expected = {
        inBackups("Passwd.sync-conflict-20261215-101500-ABCDEF1-2.db"),
        inBackups("Passwd.sync-conflict-20261215-101500-ABCDEF1-3.db")};
    // Both rounds put the same name beside the table. The first finds the plain name taken and
    // gets -2, the second finds -2 taken too and gets -3.
    for (const std::string& path : expected) {
        // The bytes name the destination, so two copies that changed places or replaced each other
        // would show.
        writeFile(beside(name), "copy for " + path);
        EXPECT_EQ(ConflictCopies::moveToBackups(beside(name), table()), path);
        EXPECT_EQ(bytesOf(path), "copy for " + path);
    }
    EXPECT_EQ(bytesOf(inBackups(name)), "put away before");
    EXPECT_FALSE(fs::exists(beside(name)));
}

// Whatever stops the move, the copy is where it was, as it was, and the error names it.
TEST_F(ConflictCopiesFolder, ACopyThatCannotBeMovedStaysWhereItWas) {
    const std::string name = "Passwd (conflicted copy 2026-12-15 101500).db";
    const struct {
        const char* cause;
        std::string copy;  // in the table's folder
        // Runs before hold, because hold stops new files in a folder and the setup could no longer
        // be made afterwards.
        std::function<void()> prepare;
        // Returns the object that keeps the folder closed to new files for as long as it lives, or
        // null where the move fails without such help.
        std::function<std::unique_ptr<NoNewFilesIn>()> hold;
    } cases[] = {
        {"the backups folder cannot be written", name, [&] { fs::create_directory(backups()); },
         [&] { return std::make_unique<NoNewFilesIn>(backups()); }},
        {"the table's folder cannot be written", name, [&] { fs::create_directory(backups()); },
         [&] { return std::make_unique<NoNewFilesIn>(dir.dir()); }},
        {"the backups folder cannot be made", name, [] {},
         [&] { return std::make_unique<NoNewFilesIn>(dir.dir()); }},
        {"a file where the backups folder goes", name, [&] { writeFile(backups(), "a file"); },
         [] { return nullptr; }},
        {"the table itself", "Passwd.db", [&] { fs::create_directory(backups()); },
         [] { return nullptr; }},
        {"not a copy of this table", "Other (conflicted copy 2026-12-15 101500).db",
         [&] { fs::create_directory(backups()); }, [] { return nullptr; }},
        {"a copy of it elsewhere", "elsewhere/" + name,
         [&] {
             fs::create_directory(backups());
             fs::create_directory(dir.dir() + "elsewhere");
         },
         [] { return nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string copy = beside(c.copy);
        writeFile(table(), "table");
        // Comes before the copy is written, because the copy in "elsewhere" needs its folder.
        c.prepare();
        // When the copy is the table itself, this overwrites the "table" written above, so every
        // case can expect "the copy" afterwards.
        writeFile(copy, "the copy");
        // Taken after all the setup, so any difference later comes from the attempted move,
        // including a backups folder made and left behind.
        const std::vector<std::string> before = folderEntries(dir.dir());
        std::string message;
        {
            // Held only inside this block, so the folder is open again before the checks and
            // before the next case.
            const auto held = c.hold();
            try {
                ConflictCopies::moveToBackups(copy, table());
                ADD_FAILURE() << "moved";
            } catch (const ConflictCopyError& e) {
                // Only ConflictCopyError is accepted. An exception of another type leaves the loop
                // and fails the test.
                message = e.what();
            }
        }
        // The message must carry the full path, as that is what tells a user which copy is still
        // waiting.
        EXPECT_NE(message.find(copy), std::string::npos) << message;
        EXPECT_EQ(bytesOf(copy), "the copy");
        EXPECT_EQ(folderEntries(dir.dir()), before);
        // In two cases there is no such folder to inspect: it could not be made, or a plain file
        // stands in its place. In the others a half-finished move must not have left anything in
        // it.
        if (fs::is_directory(backups())) {
            EXPECT_TRUE(fs::is_empty(backups()));
        }
        // The next case starts in a new folder without the backups folder or files of this one.
        // The lambdas ask the fixture for its paths when they are called, so they follow the
        // change.
        dir = TableDir();
    }
}

// The backups' rotation counts only its own names: copies put away stay however many
// backups are removed.
TEST_F(ConflictCopiesFolder, PruningTheBackupsLeavesMovedCopies) {
    const std::vector<std::string> names = {"Passwd (conflicted copy 2026-12-15).db",
                                            "Passwd.sync-conflict-20261215-101500-ABCDEF1.db",
                                            "Passwd_conflict-20261215-101500.db"};
    // These moves also create the backups folder, which the backup files written afterwards need.
    for (const std::string& name : names) {
        writeFile(beside(name), name);
        ConflictCopies::moveToBackups(beside(name), table());
    }
    // Three daily backups, the last being the newest, so it is clear which one a prune down to one
    // must keep.
    for (const char* backup :
         {"Passwd-20261213-101500.db", "Passwd-20261214-101500.db", "Passwd-20261215-101500.db"})
        writeFile(inBackups(backup), "backup");

    const TableBackups list(table());
    // The folder holds six files at this point, but only the three with a backup's name are
    // counted. ASSERT guards the indexing further down.
    ASSERT_EQ(list.list().size(), 3u);
    // The argument is how many backups to keep. Had the copies counted as backups, one of them
    // could take the single place or be deleted.
    list.prune(1);
    ASSERT_EQ(list.list().size(), 1u);
    // The newest backup survives. The same list object gave three entries before, so list() has to
    // reflect the folder as it is at each call.
    EXPECT_EQ(list.list()[0].name, "Passwd-20261215-101500.db");
    for (const std::string& name : names) EXPECT_EQ(bytesOf(inBackups(name)), name);
    // Keeping none is the harshest case: every backup goes, and exactly the three moved copies
    // remain.
    list.prune(0);
    EXPECT_EQ(folderEntries(backups()),
              (std::vector<std::string>{"Passwd (conflicted copy 2026-12-15).db",
                                        "Passwd.sync-conflict-20261215-101500-ABCDEF1.db",
                                        "Passwd_conflict-20261215-101500.db"}));
}

}  // namespace
