// What vantry-cli says when it refuses: the exit code, one line on stderr in the
// locale's language, nothing on stdout, and the table file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "CliRun.h"
#include "store/InUseFile.h"
#include "store/OpenTable.h"
#include "support/TableFixture.h"

namespace {

// The newline ends the password as one line of input. Cases about a wrong password hand over a
// different line in its place.
const std::string kMaster = std::string(TableDir::kPassword) + "\n";
const std::string kJapanese = "ja_JP.UTF-8";
const std::string kEnglish = "C.UTF-8";

// One refused run. The cases fill it by position, so the order of the fields matters and a new
// field belongs at the end with a default. To reach a late field, a case must spell out those
// before it: TableInUse passes kMaster and {} to get to holdTable.
struct Refusal {
    // Becomes the last part of the test's name, so it must be unique among the cases and use
    // letters, digits and underscores.
    const char* title;
    // The command comes first and must be there: the test inserts the common options right behind
    // it.
    std::vector<std::string> arguments;
    std::string lang;
    // In the cases below, 2 goes with a command line that is wrong in itself, such as an unknown
    // option or a missing name. A command that is understood but refused over an account, a
    // password, a value or a file gives 1.
    int exitCode;
    std::string message;  // after "vantry-cli: "; %TABLE% stands for the table's path
    std::string passwords = kMaster;
    std::string standardInput = {};
    // The test takes the in-use file itself before it starts the tool, so the tool finds the table
    // occupied.
    bool holdTable = false;
    // Entries of the form NAME=value, given on top of lang. LcAllOutranksLang runs with a Japanese
    // lang and LC_ALL=C, and expects English.
    std::vector<std::string> moreEnvironment = {};
};

class CliRefusal : public ::testing::TestWithParam<Refusal> {};

// Each case gets a fresh table of two accounts. The rows are read before and after the run, so a
// refusal that came too late, after a write, fails here even if its message is right.
TEST_P(CliRefusal, SaysOneLineInTheLocaleAndChangesNothing) {
    const Refusal& refusal = GetParam();
    TableDir dir;
    dir.createTable({{"かめ", "", "kame-pass", "", "", ""}, named("Apple")});
    // The fixture lets go of the table before the tool starts. A table in use elsewhere is
    // refused, and the other cases would then meet that refusal instead of their own.
    dir.table().release();
    const std::vector<Account> before = dir.rows();
    // Stays null unless the case asks for it; otherwise it must outlive the run, since the tool
    // has to meet the file while it is held.
    std::unique_ptr<InUseFile> held;
    if (refusal.holdTable) held = InUseFile::take(dir.tablePath());

    std::vector<std::string> arguments = refusal.arguments;
    // An argument is replaced when it is the placeholder as a whole; one with the placeholder
    // inside longer text stays as it is.
    for (std::string& argument : arguments)
        if (argument == "%TABLE%") argument = dir.tablePath();
    // Given right after the command, so that a case's own options come last and win.
    std::vector<std::string> common = {"--password-fd", "3"};
    // A case that names its own table, as MissingTableFile does, gets no second --table from here.
    if (std::find(arguments.begin(), arguments.end(), "--table") == arguments.end())
        common.insert(common.end(), {"--table", dir.tablePath()});
    // PasswordFdNotOpen shows the order: {"list", "--password-fd", "57"} becomes list
    // --password-fd 3 --table PATH --password-fd 57, and the message expected is about 57, the
    // later value.
    arguments.insert(arguments.begin() + 1, common.begin(), common.end());
    CliInput input{refusal.passwords, refusal.standardInput, refusal.lang};
    input.moreEnvironment = refusal.moreEnvironment;
    const CliResult result = CliRun::run(arguments, input);

    std::string message = refusal.message;
    // Replaces the first placeholder, 7 characters long, so a message can name the table once. The
    // path differs from run to run and can't be written in the case.
    if (const size_t at = message.find("%TABLE%"); at != std::string::npos)
        message.replace(at, 7, dir.tablePath());
    EXPECT_EQ(result.exitCode, refusal.exitCode);
    // Compares the whole of stderr, so a second line or a stray warning fails the case too.
    EXPECT_EQ(result.err, "vantry-cli: " + message + "\n");
    EXPECT_EQ(result.out, "");
    // Let go before the rows are read back, just as they were first read before it was taken.
    // Resetting a null pointer does nothing in the other cases.
    held.reset();
    EXPECT_EQ(dir.rows(), before);
}

// Limits are tested just past the edge where the message gives one: 101 characters for a column
// that takes 100. ImportOfMissingFile expects Japanese text under kEnglish, so the locale does not
// decide the language of that message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusal,
    ::testing::Values(
        Refusal{"WrongPassword", {"list"}, kEnglish, 1, "wrong master password", "wrong\n"},
        Refusal{
            "WrongPasswordJa", {"list"}, kJapanese, 1, "マスターパスワードが違います", "wrong\n"},
        Refusal{"LcAllOutranksLang",
                {"list"},
                kJapanese,
                1,
                "wrong master password",
                "wrong\n",
                {},
                false,
                {"LC_ALL=C"}},
        Refusal{"NoSuchAccount", {"show", "Nope"}, kEnglish, 1, "no account named \"Nope\""},
        Refusal{"NoSuchAccountJa",
                {"show", "Nope"},
                kJapanese,
                1,
                "「Nope」という名前のアカウントはありません"},
        Refusal{"EditOfNoAccount",
                {"edit", "Nope", "--user", "x"},
                kEnglish,
                1,
                "no account named \"Nope\""},
        Refusal{"RemoveOfNoAccount", {"remove", "Nope"}, kEnglish, 1, "no account named \"Nope\""},
        Refusal{"DuplicateName",
                {"add", "かめ", "--generate"},
                kEnglish,
                1,
                "an account named \"かめ\" exists already"},
        Refusal{"DuplicateNameJa",
                {"add", "かめ", "--generate"},
                kJapanese,
                1,
                "「かめ」という名前のアカウントはすでにあります"},
        Refusal{"EmptyName", {"add", "", "--generate"}, kEnglish, 1, "the software name is empty"},
        Refusal{"RenameToEmpty",
                {"edit", "Apple", "--rename", ""},
                kEnglish,
                1,
                "the software name is empty"},
        Refusal{"RenameOntoAnother",
                {"edit", "Apple", "--rename", "かめ"},
                kEnglish,
                1,
                "an account named \"かめ\" exists already"},
        Refusal{"TableInUse",
                {"list"},
                kEnglish,
                1,
                "the table file %TABLE% is open in another program (close Vantry first)",
                kMaster,
                {},
                true},
        Refusal{"TableInUseToRead",
                {"show", "Apple"},
                kEnglish,
                1,
                "the table file %TABLE% is open in another program (close Vantry first)",
                kMaster,
                {},
                true},
        Refusal{"TableInUseJa",
                {"list"},
                kJapanese,
                1,
                "テーブルファイル %TABLE% は別のプログラムで使用中です (Vantry を終了してください)",
                kMaster,
                {},
                true},
        Refusal{"MissingTableFile",
                {"list", "--table", "/nonexistent/Passwd.db"},
                kEnglish,
                1,
                "there is no table file at /nonexistent/Passwd.db (start Vantry once to make one, "
                "or name one with --table)"},
        Refusal{"EmptyAccountPassword",
                {"add", "New", "--password-stdin"},
                kEnglish,
                1,
                "the password is empty",
                kMaster,
                "\n"},
        Refusal{"ValueTooLongForItsColumn",
                {"add", "New", "--generate", "--user", std::string(101, 'u')},
                kEnglish,
                1,
                "the user is too long for its column (at most 100 half-width characters)"},
        Refusal{"NoTerminalToAskOn",
                {"add", "New"},
                kEnglish,
                1,
                "no terminal to read the password from: use --password-fd N"},
        Refusal{"ImportOfMissingFile",
                {"import", "/nonexistent/in.txt", "--add"},
                kEnglish,
                1,
                "ﾌｧｲﾙ /nonexistent/in.txt は開けません"},
        Refusal{"UnknownOption",
                {"list", "--bogus"},
                kEnglish,
                2,
                "unknown option \"--bogus\" (see --help)"},
        Refusal{"UnknownOptionJa",
                {"list", "--bogus"},
                kJapanese,
                2,
                "不明なオプション「--bogus」です (--help を参照)"},
        Refusal{"UnknownCommand",
                {"frobnicate"},
                kEnglish,
                2,
                "unknown command \"frobnicate\" (see --help)"},
        Refusal{"MissingName", {"show"}, kEnglish, 2, "missing NAME (see --help)"},
        Refusal{"ExtraArgument",
                {"remove", "かめ", "Apple"},
                kEnglish,
                2,
                "unexpected argument \"Apple\""},
        Refusal{"OptionWithoutValue", {"list", "--tab"}, kEnglish, 2, "--tab needs a value"},
        Refusal{"UnknownTab", {"list", "--tab", "ん"}, kEnglish, 2, "bad value for --tab: \"ん\""},
        Refusal{"UnknownField",
                {"show", "かめ", "--field", "pin"},
                kEnglish,
                2,
                "bad value for --field: \"pin\""},
        Refusal{"GeneratedTooShort",
                {"add", "New", "--generate", "4"},
                kEnglish,
                2,
                "bad value for --generate: \"4\""},
        Refusal{"TwoPasswordSources",
                {"add", "New", "--generate", "--password-stdin"},
                kEnglish,
                2,
                "--password-stdin and --generate exclude each other"},
        Refusal{"ImportWithoutMode",
                {"import", "x.txt"},
                kEnglish,
                2,
                "import needs --replace or --add"},
        Refusal{"PasswordFdNotOpen",
                {"list", "--password-fd", "57"},
                kEnglish,
                2,
                "bad value for --password-fd: \"57\""}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.title); });

// The lock both ways: while the tool runs, the window's way in (OpenTable) is refused, and
// once it ends the table opens. The tool is held at its password prompt, after it took the
// in-use file.
bool heldByAnotherProcess(const std::string& lockPath) {
    // Until the tool has made the file, stat fails, which counts as not held, and the caller asks
    // again.
    struct stat info;
    if (stat(lockPath.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    // In /proc/locks the inode stands between a colon and a space. With both included, inode 42 is
    // searched as ":42 " and does not match 142 or 421. The process id is not compared, so the
    // caller must hold no lock on the file itself.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

// Starting and finishing the tool are separate calls, so that the window's attempt falls while the
// tool still runs.
TEST(CliLock, TheWindowIsRefusedWhileTheToolRuns) {
    TableDir dir;
    dir.createTable({named("Apple")});
    dir.table().release();
    const CliInput input{kMaster, ""};
    const CliStarted started =
        CliRun::start({"list", "--table", dir.tablePath(), "--password-fd", "3"}, input);
    // Bounds the wait, so a tool that never takes the lock can't hang the test. Running out of
    // time is no failure here; the unlock below then shows whether the table was held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heldByAnotherProcess(InUseFile::pathOf(dir.tablePath())) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    OpenTable window(dir.tablePath());
    // The refusal is expected from unlock, not from the constructor, which stands outside the
    // check.
    EXPECT_THROW(window.unlock(TableDir::kPassword), TableInUse);

    // The tool must have ended before the last unlock. Its own result is checked as well: the
    // window's refused attempt must not have disturbed the listing.
    const CliResult result = CliRun::finish(started, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Apple\n");
    // The same object is used again, so a refused unlock must leave it able to try once more.
    EXPECT_NO_THROW(window.unlock(TableDir::kPassword));
}

}  // namespace
