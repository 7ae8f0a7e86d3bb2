// Export and import against a real table, below the window: what the file holds, which
// rows an import stores, and that a failure leaves table and cache as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "exchange/ByteSource.h"
#include "exchange/CommaText.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFile.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "support/ErrorOf.h"
#include "support/TableFixture.h"
#include "text/Cp932.h"

namespace {

// Lets the tests spell expected bytes as readable text. Meant for text that Shift-JIS can hold,
// since value() is taken without a check.
std::string sjis(const std::string& utf8) {
    return cp932::fromUtf8(utf8).value();
}

class ExchangeTable : public testing::Test {
  protected:
    // The table has to exist before it is attached, and be attached before the module opens it.
    // Tests call this before plan(), which reads module.All.
    void open(const std::vector<Account>& rows) {
        dir.createTable(rows);
        module.All.setTable(&dir.table());
        module.All.open();
    }
    // Planning stores nothing; a test passes the result to tableimport::store when rows are to be
    // written.
    ImportPlan plan(const std::string& utf8) { return tableimport::planText(utf8, module.All); }
    static std::vector<std::string> valuesOf(const ImportPlan& plan, size_t row) {
        std::vector<std::string> values;
        for (int f = 0; f < plan.fieldCount(); ++f) values.emplace_back(plan.value(row, f));
        return values;
    }
    TableDir dir;
    AccountModule module;
};

TEST_F(ExchangeTable, ExportWritesEveryRowInTableOrder) {
    // The rows go in as banana, Apple, あさひ and come out as Apple, banana, あさひ. A space or a line
    // break puts a value in quotes, and the sixth value is followed by a comma too.
    open({{"banana", "id2", "pw2", "http://b.jp/", "b@b.jp", "memo"},
          {"Apple", "id1", "p w", "", "", "line1\r\nline2"},
          {"あさひ", "", "", "", "", ""}});
    const std::string bytes = tableexport::exportText(module.All, tableexport::Encoding::ShiftJis);
    EXPECT_EQ(bytes,
              "Apple,id1,\"p w\",,,\"line1\r\nline2\",\r\n"
              "banana,id2,pw2,http://b.jp/,b@b.jp,memo,\r\n" +
                  sjis("あさひ") + ",,,,,,\r\n");
}

TEST_F(ExchangeTable, ExportOfPlainValuesGivesOneLineOfSixCommasPerRow) {
    std::vector<Account> rows;
    // None of these values holds a comma or a line break, so each one found in the output is a
    // separator and can be counted.
    for (int i = 0; i < 40; ++i)
        rows.push_back({"name" + std::to_string(i), i % 3 ? "id" : "", "ﾊﾟｽ", "", "漢字", ""});
    open(rows);
    const std::string bytes = tableexport::exportText(module.All, tableexport::Encoding::ShiftJis);
    size_t lines = 0;
    // Each pass takes the text up to the next CR LF and moves two bytes on to pass it. The loop
    // ends exactly at the end of the bytes, so a last line without CR LF fails the assertion
    // instead of being missed.
    for (size_t start = 0; start < bytes.size(); ++lines) {
        const size_t end = bytes.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        const std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
        EXPECT_EQ(line.back(), ',');
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        start = end + 2;
    }
    EXPECT_EQ(lines, rows.size());
}

TEST_F(ExchangeTable, ExportOfAnEmptyTableIsAnEmptyFile) {
    open({});
    // There is no heading line, so no rows means no bytes.
    EXPECT_EQ(tableexport::exportText(module.All, tableexport::Encoding::ShiftJis), "");
}

// Characters that Shift-JIS holds only as another one are found before anything is
// written, and Shift-JIS refuses them instead of changing them.
TEST_F(ExchangeTable, OneWayCharactersAreFoundAndNeverChanged) {
    const char* oneWay[] = {"〜", "¥", "−", "—", "‖", "¢", "£", "¬", "‾"};
    // A table of its own for each character, because the search reports one finding and an earlier
    // character would hide the later ones.
    for (const char* c : oneWay) {
        TableDir own;
        own.createTable({named("a"), {"pw", std::string("x") + c + "y", "", "", "", ""}});
        AccountModule m;
        m.All.setTable(&own.table());
        m.All.open();
        const auto lossy = tableexport::findLossyValue(m.All);
        ASSERT_TRUE(lossy) << c;
        EXPECT_EQ(lossy->reason, tableexport::LossyValue::Reason::ReadsBackAsOther) << c;
        EXPECT_EQ(lossy->account, "pw");
        EXPECT_EQ(lossy->fieldName, "ユーザーID");
        EXPECT_EQ(lossy->character, c);
        // findLossyValue returns the finding while exportText throws it; both must lead to the
        // same text.
        EXPECT_EQ(errorOf([&] { tableexport::exportText(m.All, tableexport::Encoding::ShiftJis); }),
                  tableexport::lossText(*lossy));
        // As UTF-8 the value goes out as it is.
        const std::string utf8 = tableexport::exportText(m.All, tableexport::Encoding::Utf8);
        EXPECT_EQ(utf8, std::string("\xEF\xBB\xBF") + "a,,,,,,\r\npw,x" + c + "y,,,,,\r\n");
    }
    // The full-width ～, the backslash and the plain ~ come back as themselves, so they must not be
    // reported along with their lookalikes above.
    open({named("fine"), {"～\\~", "", "", "", "", ""}});
    EXPECT_FALSE(tableexport::findLossyValue(module.All));
}

// Shift-JIS bytes that happen to form UTF-8 with a three-byte sequence would be read
// back as UTF-8; such a table is found too.
TEST_F(ExchangeTable, ShiftJisThatWouldReadAsUtf8IsFound) {
    // 縺 is E3 81 in Shift-JIS and ｡ is A1: together the UTF-8 of ち.
    open({named("ok"), {"n", "縺｡", "", "", "", ""}});
    // Checks the premise first: if the conversion gave other bytes, the rest of the test would say
    // nothing about text that reads as UTF-8.
    ASSERT_EQ(sjis("縺｡"), "\xE3\x81\xA1");
    const auto lossy = tableexport::findLossyValue(module.All);
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->reason, tableexport::LossyValue::Reason::FileReadsAsUtf8);
    // Two characters make up the three-byte sequence; the finding names the one it starts in.
    EXPECT_EQ(lossy->character, "縺");
    EXPECT_EQ(
        tableexport::lossText(*lossy),
        "「n」のユーザーIDに、Shift-JISで書くとUTF-8として読まれる文字「縺」(U+7E3A)があります");
}

TEST_F(ExchangeTable, CharactersShiftJisCannotHoldStopTheExport) {
    // The code point is written with at least four hex digits, as in U+00A6 and U+20BB7. In the
    // Wave row both characters are unfit, and the first one, 〜, is named with its own reason. The
    // last row has the character in the name itself, which the message still quotes.
    const struct {
        Account row;
        const char* message;
    } cases[] = {
        {{"Smile", "", "", "", "", "ok 😀"},
         "「Smile」の備考に、Shift-JISで書けない文字「😀」(U+1F600)があります"},
        {{"Wave", "", "", "", "", "〜 and 😀"},
         "「Wave」の備考に、Shift-JISでは別の文字になる文字「〜」(U+301C)があります"},
        {{"Bar", "a¦b", "", "", "", ""},
         "「Bar」のユーザーIDに、Shift-JISで書けない文字「¦」(U+00A6)があります"},
        {{"𠮷野家", "", "", "", "", ""},
         "「𠮷野家」のソフトウェア名に、Shift-JISで書けない文字「𠮷」(U+20BB7)があります"},
    };
    for (const auto& c : cases) {
        TableDir own;
        // The row without a fault shows that the message names the account at fault and not just
        // the first one.
        own.createTable({named("fine"), c.row});
        AccountModule m;
        m.All.setTable(&own.table());
        m.All.open();
        EXPECT_EQ(errorOf([&] { tableexport::exportText(m.All, tableexport::Encoding::ShiftJis); }),
                  c.message);
    }
}

// A large table is read and converted a part at a time; the file is the same as one
// conversion of the whole text, and a value Shift-JIS would change is found in any part.
TEST_F(ExchangeTable, ALargeExportConvertsEveryPartAndFindsALossInAny) {
    const int rows = 2500;  // with these notes, about 3 MB of text
    // In Shift-JIS the five characters in the middle take 10 bytes, so a line is 1210 for the
    // notes, 8 for the name, 2 for ｶﾅ, 2 for pw, 6 commas and CR LF: 1230 bytes. The limit of 1300
    // a row further down rests on this and must grow with the notes.
    const std::string notes = std::string(600, 'x') + "備考の本文" + std::string(600, 'y');
    const struct {
        // The first, a middle and the last row, so that the loss falls into the first part, a
        // later one and the one that ends the text.
        int badRow;  // -1: none
        const char* account;
    } cases[] = {{-1, ""}, {0, "name0000"}, {1200, "name1200"}, {rows - 1, "name2499"}};
    for (const auto& c : cases) {
        std::vector<Account> table;
        for (int i = 0; i < rows; ++i) {
            char name[16];
            // Four digits make the names sort in the order of i, so the row number reported can be
            // compared with badRow directly.
            std::snprintf(name, sizeof name, "name%04d", i);
            table.push_back({name, "ｶﾅ", "pw", "", "", i == c.badRow ? notes + "〜" : notes});
        }
        TableDir own;
        own.createTable(table);
        AccountModule m;
        m.All.setTable(&own.table());
        m.All.open();
        std::string bytes;
        // writeText hands the text to the callback in parts and returns a loss instead of throwing
        // it, so bytes holds what went out before the stop.
        const auto lossy = tableexport::writeText(m.All, tableexport::Encoding::ShiftJis,
                                                  [&](std::string_view part) { bytes += part; });
        if (c.badRow < 0) {
            EXPECT_FALSE(lossy);
            const std::string utf8 = tableexport::exportText(m.All, tableexport::Encoding::Utf8);
            ASSERT_GT(utf8.size(), 2u << 20);
            // The first three bytes of the UTF-8 export are the byte-order mark, which the
            // Shift-JIS text does not have.
            EXPECT_EQ(bytes, sjis(utf8.substr(3)));
        } else {
            ASSERT_TRUE(lossy) << c.badRow;
            EXPECT_EQ(lossy->account, c.account);
            EXPECT_EQ(lossy->row, c.badRow);
            EXPECT_EQ(lossy->character, "〜");
            // Only the parts before the one that failed were handed out.
            EXPECT_LT(bytes.size(), static_cast<size_t>(c.badRow + 1) * 1300);
        }
    }
}

// Rows enough for several parts read from the table and more than one converted part.
std::vector<Account> partsOfRows(int count, int badRow = -1, const std::string& bad = "") {
    // The names sort as they are made, so row i is also line i of the export. Every seventh note
    // holds a line break and a comma and every third password a space and a quote, so quoted
    // values turn up in all parts. The bad text goes at the end of the note of badRow; -1 matches
    // no row.
    std::vector<Account> rows;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "name%04d", i);
        std::string notes =
            std::string(500, 'x') + (i % 7 ? "備考" : "二行の\r\n備考, 一") + std::to_string(i);
        if (i == badRow) notes += bad;
        rows.push_back({name, "ｶﾅ", i % 3 ? "pw" : "p w\"q", "", "", notes});
    }
    return rows;
}

// The whole folder is listed, so that a temporary file left under whatever name shows up when two
// sets are compared.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The file equals the lines made row by row; the query's own rows are not filled by it.
TEST_F(ExchangeTable, AnExportToAFileEqualsTheLinesMadeRowByRow) {
    const std::vector<Account> rows = partsOfRows(2600);
    open(rows);
    std::string lines;  // the names sort as they are made
    for (const Account& row : rows)
        commatext::appendLine(lines, std::vector<std::string_view>(row.begin(), row.end()));
    // Makes sure that the text is over 1 MiB, or it might be too short to be converted in more
    // than one part.
    ASSERT_GT(lines.size(), 1u << 20);
    const struct {
        tableexport::Encoding encoding;
        std::string bytes;
    } cases[] = {{tableexport::Encoding::ShiftJis, sjis(lines)},
                 {tableexport::Encoding::Utf8, "\xEF\xBB\xBF" + lines}};
    const int shownBefore = module.All.shownRowCount();
    for (const auto& c : cases) {
        const std::string path = dir.dir() + "out.txt";
        exchangefile::writeReplacing(path, "an older file\r\n");
        int lastDone = 0, lastTotal = 0;
        EXPECT_FALSE(
            tableexport::exportFile(module.All, c.encoding, path, [&](int done, int total) {
                // Only the last report is kept: at the end the rows done must have reached the
                // total of 2600.
                lastDone = done;
                lastTotal = total;
            }));
        EXPECT_EQ(exchangefile::readWhole(path), c.bytes);
        // The mask leaves the permission bits alone, and those must be 0600 although the file
        // replaced an older one.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(lastDone, 2600);
        EXPECT_EQ(lastTotal, 2600);
    }
    EXPECT_EQ(module.All.shownRowCount(), shownBefore);
}

// A value found midway, after parts went to the file, leaves the file as it was (or
// missing) and nothing beside it; the account is named.
TEST_F(ExchangeTable, AnExportStoppedMidwayLeavesTheFileAsItWas) {
    const struct {
        const char* what;
        tableexport::Encoding encoding;
        bool nul;       // else 〜, which Shift-JIS reads back as ～
        bool existing;  // a file is there before
        bool lossy;     // returned, not thrown
    } cases[] = {
        {"〜 over a file", tableexport::Encoding::ShiftJis, false, true, true},
        {"〜, no file before", tableexport::Encoding::ShiftJis, false, false, true},
        {"NUL in Shift-JIS", tableexport::Encoding::ShiftJis, true, true, false},
        {"NUL in UTF-8", tableexport::Encoding::Utf8, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableDir own;
        // Several parts go to the file before the row that stops it.
        own.createTable(partsOfRows(4500, 4100, c.nul ? "" : "〜"));
        // The NUL is added by SQL inside the database, before the module opens the table, so the
        // export meets it as a stored value.
        if (c.nul)
            own.change([](sqlite3* db) {
                ASSERT_EQ(sqlite3_exec(db,
                                       "UPDATE Passwd SET 備考 = 備考 || char(0) "
                                       "WHERE ソフトウェア名 = 'name4100'",
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK);
            });
        AccountModule m;
        m.All.setTable(&own.table());
        m.All.open();
        const std::string path = own.dir() + "out.txt";
        if (c.existing) exchangefile::writeReplacing(path, "an older file\r\n");
        // Taken after the older file is written. Where there was none, equal sets later also prove
        // that out.txt was not created.
        const std::set<std::string> before = filesIn(own.dir());
        // Stays empty when exportFile throws, as the assignment is then not reached. A loss thus
        // shows in lossy and a NUL in error, and the two ways of stopping can be told apart.
        std::optional<tableexport::LossyValue> lossy;
        const std::string error =
            errorOf([&] { lossy = tableexport::exportFile(m.All, c.encoding, path); });
        if (c.lossy) {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(lossy);
            EXPECT_EQ(lossy->account, "name4100");
            EXPECT_EQ(lossy->row, 4100);
            EXPECT_EQ(lossy->fieldName, "備考");
            EXPECT_EQ(lossy->character, "〜");
        } else {
            // A NUL is refused in UTF-8 as well, with the same message, since no encoding makes it
            // fit for the file.
            EXPECT_EQ(error, "「name4100」の備考に、書き出せない文字(U+0000)があります");
        }
        EXPECT_EQ(filesIn(own.dir()), before);
        if (c.existing) {
            EXPECT_EQ(exchangefile::readWhole(path), "an older file\r\n");
        }
    }
}

TEST_F(ExchangeTable, ANulInAValueStopsTheExport) {
    open({named("x")});
    // The table is changed behind the module's back, so it is closed first and opened again
    // afterwards to read the new value.
    module.All.close();
    dir.change([](sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "UPDATE Passwd SET 備考 = ?", -1, &stmt, nullptr);
        // The length of 3 is given because -1 would end the value at the NUL and store just "a".
        // SQLITE_STATIC fits a literal, which outlives the statement.
        sqlite3_bind_text(stmt, 1, "a\0b", 3, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    });
    module.All.open();
    EXPECT_EQ(
        errorOf([&] { tableexport::exportText(module.All, tableexport::Encoding::ShiftJis); }),
        "「x」の備考に、書き出せない文字(U+0000)があります");
}

TEST_F(ExchangeTable, RecordsBecomeRows) {
    open({});
    const std::string longName(120, 'n');
    using Rows = std::vector<std::pair<int, std::vector<std::string>>>;
    const struct {
        std::string text;
        Rows rows;
    } cases[] = {
        {"a,b,c\r\n\r\n,,,,,,\r\n" + longName + ",x\r\n",
         {{1, {"a", "b", "c", "", "", ""}},
          {3, {"", "", "", "", "", ""}},
          {4, {std::string(100, 'n'), "x", "", "", "", ""}}}},
        // An empty line adds no account wherever it stands, last line included.
        {"z,\r\n\r\n", {{1, {"z", "", "", "", "", ""}}}},
        {"z,\r\n\r\n\r\n", {{1, {"z", "", "", "", "", ""}}}},
        {"z,\n \t", {{1, {"z", "", "", "", "", ""}}}},
        {"\r\n", {}},
        {"\r\n\r\nz,\r\n", {{3, {"z", "", "", "", "", ""}}}},
    };
    for (const auto& c : cases) {
        Rows got;
        const ImportPlan p = plan(c.text);
        for (size_t r = 0; r < p.rowCount(); ++r) got.emplace_back(p.line(r), valuesOf(p, r));
        EXPECT_EQ(got, c.rows) << c.text;
    }
}

TEST_F(ExchangeTable, RecordsTheTableWouldRefuseNameTheirLine) {
    open({named("stored")});
    const std::string name100(100, 'n');
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"a,\r\nb,1,2,3,4,5,6,\r\n", "2行目: ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"a,\r\n\"x,y\",1,2,3,4,5 6\r\n", "2行目: ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"a,\r\nb,\r\n a ,x,\r\n", "3行目: ソフトウェア名「a」が1行目と重複しています"},
        {",1,\r\n,2,\r\n", "2行目: ソフトウェア名「」が1行目と重複しています"},
        {"b,\r\nc,\r\nc,\r\nb,\r\n", "3行目: ソフトウェア名「c」が2行目と重複しています"},
        {name100 + "x,\r\n" + name100 + "y,\r\n",
         "2行目: ソフトウェア名「" + name100 + "」が1行目と重複しています"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { plan(c.text); }), c.message) << c.text;

    // A name that is already stored does not stop the planning, because an import that replaces
    // the table may use it again. checkNotStored is the separate check for adding.
    const auto rows = plan("new,\r\nstored,\r\n");
    EXPECT_EQ(errorOf([&] { tableimport::checkNotStored(rows, module.All); }),
              "2行目: ソフトウェア名「stored」はすでに登録されています");
}

// What the table cannot keep is noted with its line, account and field, and the rest
// of the file is still read: a NUL byte no longer ends the text.
TEST_F(ExchangeTable, NulBytesAndCutValuesAreNoted) {
    open({});
    const std::string pw150(150, 'p');
    const std::string name110 = std::string(110, 'n');
    // The lengths 8, 5 and 9 are counted by hand, since a string made from the bare literal would
    // end at its first NUL. They must change with the literals.
    const std::string text = std::string("a,x\0y,\r\n", 8) + "b,," + pw150 + ",\r\n" +
                             std::string(" \0 \r\n", 5) + name110 +
                             std::string(",\0,\r\nz,\r\n", 9);
    const ImportPlan p = plan(text);
    // Five lines give four rows: the third has only blanks once its NUL is removed, so it adds no
    // account, yet its NUL is still noted.
    ASSERT_EQ(p.rowCount(), 4u);
    EXPECT_EQ(valuesOf(p, 0), (std::vector<std::string>{"a", "xy", "", "", "", ""}));
    EXPECT_EQ(p.value(1, 2), std::string(100, 'p'));
    EXPECT_EQ(p.value(2, 0), std::string(100, 'n'));
    EXPECT_EQ(p.value(3, 0), "z");
    using K = ImportNote::Kind;
    const std::vector<std::tuple<K, int, std::string, std::string>> expected = {
        {K::Nul, 1, "a", "ユーザーID"},
        {K::Cut, 2, "b", "パスワード"},
        {K::Nul, 3, "", ""},
        {K::Cut, 4, std::string(100, 'n'), "ソフトウェア名"},
        {K::Nul, 4, std::string(100, 'n'), "ユーザーID"},
    };
    std::vector<std::tuple<K, int, std::string, std::string>> notes;
    for (const ImportNote& n : p.notes()) notes.emplace_back(n.kind, n.line, n.account, n.field);
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(p.nulCount(), 3u);
    EXPECT_EQ(p.cutCount(), 2u);
    EXPECT_FALSE(p.keepsEverything());
    // With a limit of 3 the first three of the five notes are written out and the rest become a
    // count, 5 - 3 = 2.
    EXPECT_EQ(tableimport::reportText(p, 3),
              "1行目「a」のユーザーID: NUL文字を取り除きます\n"
              "2行目「b」のパスワード: 列の幅に切り詰めます\n"
              "3行目: NUL文字を取り除きます\n"
              "ほか2件");
    EXPECT_EQ(tableimport::reportText(plan("a,b,\r\n")), "");
}

// A file far larger than the pieces it is read in, with quoted values that run over
// several lines wherever the pieces happen to end.
TEST_F(ExchangeTable, ALargeFileIsReadInPiecesExactly) {
    open({});
    std::string text;
    std::vector<std::vector<std::string>> rows;
    // Every third memo holds three line breaks, one of them ending an empty line within the
    // quotes, which must stay part of the value and not pass for an empty record.
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({"名前" + n, "id " + n, "pw", "", "m@x.jp",
                        i % 3 ? "memo" : "line1\r\n\"q\", " + n + "\r\n\r\nend"});
        commatext::appendLine(text, {rows.back().begin(), rows.back().end()});
    }
    // In Shift-JIS the characters of 名前 take two bytes each, so a piece may also end in the middle
    // of a character.
    exchangefile::writeReplacing(dir.dir() + "big.txt", cp932::fromUtf8(text).value());
    ByteSource source = ByteSource::ofFile(dir.dir() + "big.txt");
    std::vector<std::pair<int, int>> progress;
    const ImportPlan p = tableimport::planFile(source, module.All, [&](int done, int total) {
        // Reports that repeat the same position are merged, so the size of the list tells how many
        // different positions were reached.
        if (progress.empty() || progress.back().first != done) progress.emplace_back(done, total);
    });
    ASSERT_EQ(p.rowCount(), rows.size());
    int line = 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(valuesOf(p, r), rows[r]) << r;
        ASSERT_EQ(p.line(r), line);
        line += r % 3 ? 1 : 4;
    }
    // More than two positions show that the file was not read in one go, and the last report must
    // have reached the total.
    ASSERT_GT(progress.size(), 2u);
    EXPECT_EQ(progress.back().first, progress.back().second);
}

TEST_F(ExchangeTable, ReplaceAndAdd) {
    open({named("old1"), named("old2")});
    // With false the new rows join the stored ones; with true, below, they take their place.
    tableimport::store(module.All, plan("new1,a,\r\nnew2,b,\r\n"), false);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new1", "new2", "old1", "old2"}));
    tableimport::store(module.All, plan("only,x,y,z,w,v\r\n"), true);
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"only", "x", "y", "z", "w", "v"}}));
    // After a store the module is still open, shows the new rows and has nothing pending, so a
    // later applyUpdates would not write them again.
    EXPECT_TRUE(module.All.active());
    EXPECT_EQ(module.All.recordCount(), 1);
    EXPECT_FALSE(module.All.updatesPending());
    // An empty file is a valid list of no accounts, so replacing with it empties the table.
    tableimport::store(module.All, plan(""), true);
    EXPECT_TRUE(dir.rows().empty());
}

// Each deletion and each new row is reported as it is written.
TEST_F(ExchangeTable, ProgressCountsEveryRowWritten) {
    open({named("old1"), named("old2")});
    std::vector<std::pair<int, int>> reported;
    tableimport::store(module.All, plan("x,\r\ny,\r\nz,\r\n"), true,
                       [&](int done, int total) { reported.emplace_back(done, total); });
    std::vector<std::pair<int, int>> expected;
    // Two deletions and three new rows make five steps, counted in one run against a total that is
    // known from the start.
    for (int step = 1; step <= 5; ++step) expected.emplace_back(step, 5);
    EXPECT_EQ(reported, expected);
    // The callback refers to a local of this test, so it must not stay behind in the module once
    // the store is over.
    EXPECT_FALSE(module.All.onApplyProgress);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"x", "y", "z"}));
}

// The engine refuses one row in the middle of the batch: nothing of the batch stays,
// neither in the table nor in the cache.
TEST_F(ExchangeTable, AFailingWriteLeavesTableAndCacheAsBefore) {
    const std::vector<Account> before = {named("keep1"), named("keep2"), named("keep3")};
    dir.createTable(before);
    // Set up after the table is filled. The refusal comes from the database while writing, so
    // planning such a file still succeeds.
    dir.refuseInsertsOf("boom");
    module.All.setTable(&dir.table());
    module.All.open();

    // When boom is refused, a and b come before it in the batch, and with replace the three old
    // rows are to be deleted as well. Both modes must bring back the same three rows.
    for (bool replace : {true, false}) {
        const auto rows = plan("a,\r\nb,\r\nboom,\r\nc,\r\n");
        EXPECT_EQ(errorOf([&] { tableimport::store(module.All, rows, replace); }), "boom refused");
        EXPECT_EQ(dir.rows(), before) << replace;
        EXPECT_TRUE(module.All.active());
        // The cache must be back in browsing with no changes left over, or the next apply would
        // send the rest of the failed batch.
        EXPECT_EQ(module.All.state(), DataSetState::Browse);
        EXPECT_FALSE(module.All.updatesPending());
        EXPECT_EQ(module.All.recordCount(), 3);
        // Whatever is applied next stores only its own change.
        module.All.append();
        module.All.field(0).setAsString("later");
        module.All.applyUpdates();
        module.All.commitUpdates();
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep1", "keep2", "keep3", "later"}));
        // The appended record is still the current one, so this removes "later". The table again
        // holds the three rows that the second pass expects, and reopening gives that pass a newly
        // read cache.
        module.All.deleteRecord();
        module.All.applyUpdates();
        module.All.commitUpdates();
        module.All.close();
        module.All.open();
    }
}

}  // namespace
