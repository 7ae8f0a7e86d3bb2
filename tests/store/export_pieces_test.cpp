// An export of a table held in its file read on two threads, a piece at a time: the text
// is the rows in the list's order exactly once each, wherever the pieces start, and an
// error or a lossy value is the first in the rows' order, whichever thread met it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/CommaText.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExportPieces.h"
#include "exchange/ExportRows.h"
#include "exchange/TableExport.h"
#include "store/AccountModule.h"
#include "store/JapaneseOrder.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "support/ErrorOf.h"
#include "support/TableFixture.h"
#include "text/Cp932.h"

namespace {

using tableexport::Encoding;

// Names of every kind the list orders: Latin in both cases, kana of both kinds and both
// widths, kanji, digits; values with blanks, commas, quotes and line breaks.
std::vector<Account> accounts(int count) {
    const std::vector<std::string> starts = {"Apple", "apple", "アプリ", "あめ", "ｶﾒﾗ",
                                             "漢字",  "123",   "ゆき",   "Zoo",  "ワイン"};
    std::vector<Account> rows;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({starts[static_cast<size_t>(i) % starts.size()] + n, "user" + n,
                        i % 7 ? "pw" + n : "p w,\"" + n + "\"", "http://example.jp/" + n,
                        "u" + n + "@example.jp", i % 5 ? "備考" + n : "一行目\r\n二行目"});
    }
    return rows;
}

// The file an export must write, built from the rows themselves: the list's order is the
// names' sort keys, then the names.
std::string expectedText(std::vector<Account> rows, Encoding encoding) {
    std::sort(rows.begin(), rows.end(), [](const Account& a, const Account& b) {
        return japaneseorder::compare(a[0], false, b[0], false) < 0;
    });
    std::string text;
    for (const Account& row : rows) commatext::appendLine(text, {row.begin(), row.end()});
    if (encoding == Encoding::ShiftJis) return cp932::fromUtf8(text).value();
    return std::string(exchangeencoding::kBom) + text;
}

class ExportPiecesTest : public testing::Test {
  protected:
    void open(const std::vector<Account>& rows) {
        dir.createTable(rows);
        ASSERT_TRUE(dir.table().table()->inFile());
        module.All.setTable(&dir.table());
        module.All.open();
    }
    // The message an export throws; "" when it throws none.
    std::string exportError(Encoding encoding) {
        return errorOf([&] { tableexport::exportText(module.All, encoding); });
    }

    TableDir dir;
    AccountModule module;
};

// Row counts that end a piece exactly, leave one row over, or a short last piece.
TEST(ExportPieces, EveryRowOnceInTheListsOrder) {
    for (int count : {2000, 2001, 3999, 4321}) {
        TableDir dir;
        const std::vector<Account> rows = accounts(count);
        dir.createTable(rows);
        AccountModule module;
        module.All.setTable(&dir.table());
        module.All.open();
        if (std::thread::hardware_concurrency() >= 2) {
            ASSERT_TRUE(ExportPieces::start(module.All, [](const ExportRows&) {
                return ExportPieces::Piece();
            })) << count;
        }
        for (Encoding encoding : {Encoding::Utf8, Encoding::ShiftJis}) {
            int lastDone = 0;
            std::string text;
            const auto lossy = tableexport::writeText(
                module.All, encoding, [&](std::string_view part) { text += part; },
                [&](int done, int total) {
                    EXPECT_GT(done, lastDone);
                    EXPECT_EQ(total, count);
                    lastDone = done;
                });
            EXPECT_FALSE(lossy) << count;
            EXPECT_EQ(lastDone, count);
            EXPECT_EQ(text, expectedText(rows, encoding)) << count;
        }
    }
}

// が composed and decomposed share a sort key; a piece that starts between the two goes on
// with the second, neither skipping nor repeating one.
TEST_F(ExportPiecesTest, APieceStartingAmongNamesOfOneSortKey) {
    const std::string composed = "が";
    const std::string decomposed = "か\xE3\x82\x99";
    ASSERT_EQ(japaneseorder::sortKey(composed), japaneseorder::sortKey(decomposed));
    // One name first, so that every piece of a thousand ends inside a pair.
    std::vector<Account> rows = {{"か", "", "", "", "", ""}};
    for (int i = 0; i < 1300; ++i) {
        const std::string suffix = std::to_string(1000 + i);
        rows.push_back({composed + suffix, "", "", "", "", ""});
        rows.push_back({decomposed + suffix, "", "", "", "", ""});
    }
    open(rows);
    EXPECT_EQ(tableexport::exportText(module.All, Encoding::Utf8),
              expectedText(rows, Encoding::Utf8));
}

// The name of the two that comes first in the list.
std::string firstListed(const std::string& a, const std::string& b) {
    return japaneseorder::compare(a, false, b, false) < 0 ? a : b;
}

// Bad values in two late pieces: the export names the first in the list's order.
TEST_F(ExportPiecesTest, TheFirstBadValueInTheListsOrderIsNamed) {
    open(accounts(4500));
    dir.change([](sqlite3* db) {
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE Passwd SET 備考 = CAST(X'41FF' AS TEXT) "
                               "WHERE ソフトウェア名 IN ('ゆき2007', '漢字4005')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    });
    const std::string first = firstListed("ゆき2007", "漢字4005");
    for (Encoding encoding : {Encoding::Utf8, Encoding::ShiftJis})
        EXPECT_EQ(exportError(encoding),
                  "「" + first + "」の備考に、UTF-8として正しくないバイト(0xFF)があります");
}

// Values Shift-JIS cannot hold in two late pieces: the first in the list's order is
// reported, and the file is left as it was.
TEST_F(ExportPiecesTest, TheFirstLossyValueInTheListsOrderIsReported) {
    std::vector<Account> rows = accounts(4500);
    rows[4005][2] = "pw😀";    // 漢字4005
    rows[2007][5] = "備考¦";  // ゆき2007
    open(rows);
    const bool kanjiFirst = firstListed("ゆき2007", "漢字4005") == "漢字4005";
    const std::string path = dir.dir() + "list.txt";
    { std::ofstream(path) << "before"; }
    const auto lossy = tableexport::exportFile(module.All, Encoding::ShiftJis, path);
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->account, kanjiFirst ? "漢字4005" : "ゆき2007");
    EXPECT_EQ(lossy->fieldName, kanjiFirst ? "パスワード" : "備考");
    EXPECT_EQ(lossy->character, kanjiFirst ? "😀" : "¦");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
}

// A sink that fails part way stops both threads; the next export reads the table whole.
TEST_F(ExportPiecesTest, ASinkThatFailsStopsTheExport) {
    const std::vector<Account> rows = accounts(6000);
    open(rows);
    int parts = 0;
    EXPECT_THROW(tableexport::writeText(module.All, Encoding::Utf8,
                                        [&](std::string_view) {
                                            if (++parts == 3) throw std::runtime_error("disk");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(tableexport::exportText(module.All, Encoding::Utf8),
              expectedText(rows, Encoding::Utf8));
}

// A table opened to be read alone, as the command-line export opens it, is read on two
// threads too, and gives the same text.
TEST(ExportPieces, ATableOpenedToBeReadAloneExportsEveryRow) {
    TableDir dir;
    const std::vector<Account> rows = accounts(2500);
    dir.createTable(rows);
    dir.table().release();
    OpenTable open(dir.tablePath());
    open.unlockToRead(TableDir::kPassword);
    ASSERT_TRUE(open.table()->readOnly());
    AccountModule module;
    module.All.setTable(&open);
    module.All.open();
    if (std::thread::hardware_concurrency() >= 2) {
        ASSERT_TRUE(ExportPieces::start(module.All,
                                        [](const ExportRows&) { return ExportPieces::Piece(); }));
    }
    for (Encoding encoding : {Encoding::Utf8, Encoding::ShiftJis})
        EXPECT_EQ(tableexport::exportText(module.All, encoding), expectedText(rows, encoding));
}

// A second connection only where it reads exactly what the table shows: in its file, with
// nothing written since the save and no transaction open.
TEST_F(ExportPiecesTest, AReaderAlongsideOnlyOfWhatTheFileHolds) {
    open(accounts(10));
    const auto table = dir.table().table();
    const auto alongside = table->readerAlongside();
    ASSERT_TRUE(alongside);
    EXPECT_TRUE(alongside->readOnly());
    EXPECT_EQ(alongside->accountCount(), 10);

    ASSERT_EQ(sqlite3_exec(table->handle(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(table->handle(), "DELETE FROM Passwd WHERE ソフトウェア名 = 'Apple0'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(table->readerAlongside());
    ASSERT_EQ(sqlite3_exec(table->handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    // A table opened to be read alone, as the command-line export opens it, reads its file
    // in place too.
    const auto readAlone = TableFile::unlockToRead(dir.tablePath(), TableDir::kPassword);
    const auto besideIt = readAlone->readerAlongside();
    ASSERT_TRUE(besideIt);
    EXPECT_EQ(besideIt->accountCount(), 10);

    std::filesystem::copy_file(dir.tablePath(), dir.dir() + "copy.db");
    const auto whole =
        TableFile::unlock(dir.dir() + "copy.db", TableDir::kPassword, TableFile::Residence::Whole);
    EXPECT_FALSE(whole->readerAlongside());
}

}  // namespace
