// What vantry-cli prints and writes: no password unless asked, the window's tabs and
// order, JSON, and the exchange file's all-or-nothing rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRun.h"
#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "support/TableFixture.h"

namespace {

const std::string kMaster = std::string(TableDir::kPassword) + "\n";

// Gives each test its own folder and table. A test calls create first, then runs the tool through
// cli, and reads the rows back through dir to see what was stored.
class CliOutput : public ::testing::Test {
  protected:
    void create(const std::vector<Account>& rows) {
        dir.createTable(rows);
        // Lets go of the table, or the tool started next would find it in use.
        dir.table().release();
    }

    // The master password and the text for standard input travel apart: --password-stdin reads an
    // account's password from stdinText, while passwords goes to the descriptor named by
    // --password-fd.
    CliResult cli(std::vector<std::string> arguments, const std::string& stdinText = {},
                  const std::string& passwords = kMaster) {
        // Inserted behind the command, so arguments must hold at least that.
        arguments.insert(arguments.begin() + 1, {"--table", dir.tablePath(), "--password-fd", "3"});
        return CliRun::run(arguments, {passwords, stdinText});
    }

    // The stored passwords in the order of dir.rows(); index 2 of an Account is its password.
    std::vector<std::string> passwords() const {
        std::vector<std::string> found;
        for (const Account& row : dir.rows()) found.push_back(row[2]);
        return found;
    }

    TableDir dir;
};

// Reads the bytes unconverted, so a byte-order mark can be checked. A file that does not open
// gives an empty string, in which no secret is found.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty secret would be found in any text, so callers must pass one that is not empty.
bool holds(const std::string& text, const std::string& secret) {
    return text.find(secret) != std::string::npos;
}

TEST_F(CliOutput, NoPasswordIsPrintedOrLeftInAFileUnlessAskedFor) {
    create({{"Apple", "tim", "apple-pass-1", "https://apple.example", "a@apple.example", "n"}});
    // Run in this order on one table. "Typed" must be added before it is edited, and Apple is
    // shown before --generate replaces its password.
    const std::vector<std::vector<std::string>> quiet = {
        {"list"},
        {"list", "--json"},
        {"show", "Apple"},
        {"show", "Apple", "--json"},
        {"show", "Apple", "--field", "id"},
        {"add", "Generated", "--generate", "30"},
        {"add", "Typed", "--password-stdin"},
        {"edit", "Apple", "--generate"},
        {"edit", "Typed", "--password-stdin", "--user", "u"},
        {"remove", "Nope"},
    };
    std::string printed;
    for (const auto& arguments : quiet) {
        // The text is offered to all of these commands, also to those that read no standard input.
        const CliResult result = cli(arguments, "typed-pass-2\n");
        // The one command that fails is the removal of an account that does not exist; it is here
        // so that an error message is searched too.
        EXPECT_EQ(result.exitCode, arguments[0] == "remove" ? 1 : 0) << arguments[0];
        printed += result.out + result.err;
    }
    // A wrong master password is not repeated either.
    const CliResult wrong = cli({"list"}, {}, "not-the-master-pass\n");
    EXPECT_EQ(wrong.exitCode, 1);
    printed += wrong.out + wrong.err;

    std::vector<std::string> secrets = passwords();
    // Apple, Generated and Typed: both additions were stored.
    ASSERT_EQ(secrets.size(), 3u);
    // The table no longer holds Apple's first password, so it is added by hand, as are the two
    // master passwords, which are in no row.
    secrets.insert(secrets.end(),
                   {"apple-pass-1", "typed-pass-2", TableDir::kPassword, "not-the-master-pass"});
    for (const std::string& secret : secrets) {
        EXPECT_FALSE(holds(printed, secret)) << secret;
        // Searches subfolders as well, so backups and files left behind by a write are covered,
        // not just the table.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.dir())) {
            if (entry.is_regular_file()) {
                EXPECT_FALSE(holds(fileText(entry.path()), secret)) << entry.path();
            }
        }
    }

    // Asked for, it is there: the checks above would see it.
    const std::string generated = passwords()[1];  // "Generated", by name
    ASSERT_EQ(generated.size(), 30u);
    EXPECT_TRUE(holds(cli({"show", "Generated", "--reveal"}).out, generated));
    // (A generated password may hold a quote, which JSON escapes.)
    EXPECT_TRUE(holds(cli({"show", "Typed", "--json", "--reveal"}).out, "typed-pass-2"));
    // Into a pipe the value comes bare: a newline at the end would fail this comparison.
    EXPECT_EQ(cli({"show", "Generated", "--field", "password"}).out, generated);
}

// The tool runs for all tabs first and the table is opened in this process afterwards, because the
// two can't have it open at once. Each printed list must then equal the names the query yields, in
// the same order.
TEST_F(CliOutput, EachTabListsWhatTheWindowsQueryForItHolds) {
    // The names mix hiragana, katakana, half-width and full-width forms, small and voiced kana,
    // kanji and digits, so a tab that compares raw characters would miss some of them.
    create({named("がっこう"), named("かめ"),   named("カメラ"), named("ｶﾞｲﾄﾞ"),
            named("ぁいう"),   named("あひる"), named("ゐど"),   named("わに"),
            named("ぱん"),     named("はな"),   named("Apple"),  named("apple2"),
            named("ａｂｃ"),   named("Ｂｅｅ"), named("banana"), named("zeta"),
            named("漢字"),     named("123"),    named("さくら"), named("ザリガニ")});
    // Pairs a value of --tab with the member of AccountModule that holds the same tab's query. Two
    // values may share a query: 漢字 and kanji both stand for JP11.
    struct Tab {
        const char* option;
        Query AccountModule::*query;
    };
    const std::vector<Tab> tabs = {{"全て", &AccountModule::All},  {"あ", &AccountModule::JP1},
                                   {"か", &AccountModule::JP2},    {"さ", &AccountModule::JP3},
                                   {"は", &AccountModule::JP6},    {"わ", &AccountModule::JP10},
                                   {"漢字", &AccountModule::JP11}, {"A", &AccountModule::A},
                                   {"b", &AccountModule::B},       {"Z", &AccountModule::Z},
                                   {"kanji", &AccountModule::JP11}};
    std::map<std::string, std::string> printed;
    for (const Tab& tab : tabs) {
        const CliResult result = cli({"list", "--tab", tab.option});
        ASSERT_EQ(result.exitCode, 0) << tab.option << ": " << result.err;
        printed[tab.option] = result.out;
    }
    OpenTable table(dir.tablePath());
    table.unlock(TableDir::kPassword);
    AccountModule module;
    for (const Tab& tab : tabs) {
        Query& query = module.*(tab.query);
        query.setTable(&table);
        query.open();
        std::string expected;
        while (query.canFetchMore()) query.fetchMore();
        // Counted after the loop above has fetched everything; before that the query may show just
        // a first part of its rows. Column 0 is the name.
        for (int row = 0; row < query.shownRowCount(); ++row)
            expected += std::string(query.shownText(row, 0)) + "\n";
        query.close();
        EXPECT_EQ(printed[tab.option], expected) << tab.option;
        // Without this, a tab that is empty on both sides would pass and prove nothing.
        EXPECT_FALSE(expected.empty()) << tab.option;
    }
    // Done while table, which the queries were given by address, still exists.
    module.release();
}

TEST_F(CliOutput, JsonEscapesWhatWouldEndOrBreakAString) {
    // The \x01 has to end the literal: a hex escape takes in any hex digits that follow it.
    create({{"Say \"hi\"", "back\\slash", "p\"w", "", "", "line1\nline2\ttab\x01"}});
    EXPECT_EQ(cli({"list", "--json"}).out, "[\"Say \\\"hi\\\"\"]\n");
    EXPECT_EQ(cli({"show", "Say \"hi\"", "--json"}).out,
              "{\"name\":\"Say \\\"hi\\\"\",\"id\":\"back\\\\slash\",\"homepage\":\"\","
              "\"mail\":\"\",\"notes\":\"line1\\nline2\\ttab\\u0001\"}\n");
    EXPECT_EQ(cli({"show", "Say \"hi\"", "--json", "--reveal"}).out,
              "{\"name\":\"Say \\\"hi\\\"\",\"id\":\"back\\\\slash\",\"password\":\"p\\\"w\","
              "\"homepage\":\"\",\"mail\":\"\",\"notes\":\"line1\\nline2\\ttab\\u0001\"}\n");
}

TEST_F(CliOutput, AnImportThatCannotBeWholeChangesNothing) {
    create({named("Apple"), named("かめ")});
    const std::vector<Account> before = dir.rows();
    // Written anew before each step. The temporary stream closes at the end of its statement, so
    // the text is on disk when the tool starts.
    const std::string file = dir.dir() + "in.txt";
    // The second line names an account the table holds: --add stores none of the lines.
    std::ofstream(file) << "New,u,p,,,,\r\nApple,u,p,,,,\r\n";
    const CliResult added = cli({"import", file, "--add"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_EQ(added.err, "vantry-cli: 2行目: ソフトウェア名「Apple」はすでに登録されています\n");
    EXPECT_EQ(dir.rows(), before);

    // A name twice in the file: neither --add nor --replace stores anything.
    std::ofstream(file) << "New,u,p,,,,\r\nNew,v,q,,,,\r\n";
    EXPECT_EQ(cli({"import", file, "--replace"}).exitCode, 1);
    EXPECT_EQ(dir.rows(), before);

    // Replacing every account by values that would be cut is refused unless accepted.
    std::ofstream(file) << "New," + std::string(120, 'u') + ",p,,,,\r\n";
    // 120 characters for a column that takes 100: one value would be cut, hence the 1 in the
    // message.
    const CliResult refused = cli({"import", file, "--replace"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "vantry-cli: replacing every account would not keep 1 value(s) as they are in "
              "the file; nothing was changed (--accept-losses replaces all the same)\n");
    EXPECT_EQ(dir.rows(), before);
    const CliResult accepted = cli({"import", file, "--replace", "--accept-losses"});
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_TRUE(holds(accepted.err, "1行目「New」のユーザーID")) << accepted.err;
    // Apple and かめ are gone: the replacement went through, with the user cut to its first 100
    // characters.
    ASSERT_EQ(dir.rows().size(), 1u);
    EXPECT_EQ(dir.rows()[0][1], std::string(100, 'u'));

    // Added, they go in and are said after the import, as the window does.
    std::ofstream(file) << "Newer," + std::string(120, 'v') + ",p,,,,\r\n";
    // With --add no existing account is lost, so the cut needs no --accept-losses and is reported
    // on stderr with exit code 0.
    const CliResult cut = cli({"import", file, "--add"});
    EXPECT_EQ(cut.exitCode, 0);
    EXPECT_TRUE(holds(cut.err, "1行目「Newer」のユーザーID")) << cut.err;
    EXPECT_EQ(dir.rows().size(), 2u);
}

TEST_F(CliOutput, AShiftJisExportStopsAtAValueItWouldChangeAndUtf8KeepsIt) {
    create({{"Smile", "", "", "", "", "😀"}, named("かめ")});
    const std::string file = dir.dir() + "out.txt";
    const CliResult refused = cli({"export", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "vantry-cli: the 備考 of \"Smile\" holds a character Shift-JIS cannot keep, "
              "\"😀\" (U+1F600); nothing was written (--utf8 keeps every character)\n");
    // The value is found before the file is made, or nothing is left of it: a refused export
    // leaves no partial file.
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_EQ(cli({"export", file, "--utf8"}).exitCode, 0);
    const std::string text = fileText(file);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << "byte-order mark";
    EXPECT_TRUE(holds(text, "😀"));
}

TEST_F(CliOutput, PasswdChangesTheMasterPasswordOfTheFile) {
    create({named("Apple")});
    // Two lines on the same descriptor: the present master password, then the new one.
    const CliResult changed = cli({"passwd"}, {}, kMaster + "新しいマスター\n");
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(changed.out + changed.err, "");
    // Both halves are needed: the old password must stop working, and the new one must open the
    // file with its account still there.
    EXPECT_THROW(TableFile::unlock(dir.tablePath(), TableDir::kPassword), WrongPassword);
    EXPECT_EQ(TableFile::unlock(dir.tablePath(), "新しいマスター")->accountCount(), 1);
}

// Every command has its help in both languages; asking for it opens no table.
TEST(CliHelp, EachCommandDescribesItselfInTheLocaleLanguage) {
    for (const std::string command :
         {"list", "show", "add", "edit", "remove", "export", "import", "passwd", "generate"}) {
        // Runs without a password or a table, so help that tried to open one would fail.
        const CliResult english = CliRun::run({command, "--help"}, {});
        EXPECT_EQ(english.exitCode, 0) << command << english.err;
        EXPECT_TRUE(english.out.starts_with("usage: vantry-cli " + command)) << english.out;
        CliInput japanese;
        japanese.lang = "ja_JP.UTF-8";
        // The other way to ask, the help command, is checked along with the other language.
        const CliResult ja = CliRun::run({"help", command}, japanese);
        EXPECT_EQ(ja.exitCode, 0) << command << ja.err;
        EXPECT_TRUE(ja.out.starts_with("使い方: vantry-cli " + command)) << ja.out;
    }
    // No arguments at all count as a request for the list of commands, not as an error.
    const CliResult overview = CliRun::run({}, {});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(holds(overview.out, "  passwd "));
}

TEST(CliGenerate, PrintsAPasswordOfTheLengthAskedWithoutANewlineIntoAPipe) {
    const CliResult result = CliRun::run({"generate", "33"}, {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.size(), 33u);
    EXPECT_EQ(result.out.find('\n'), std::string::npos);
    // Two runs must differ, which a fixed seed would break. Two failed runs with empty output
    // would be equal and fail here too.
    EXPECT_NE(CliRun::run({"generate"}, {}).out, CliRun::run({"generate"}, {}).out);
}

}  // namespace
