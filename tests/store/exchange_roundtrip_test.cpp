// Whatever a table holds comes back exactly from an export and an import: in Shift-JIS
// when every value survives it, else in UTF-8 with a byte-order mark, as the window
// chooses after findLossyValue.
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <random>
#include <set>

#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "store/AccountModule.h"
#include "store/FieldWidth.h"
#include "support/TableFixture.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

namespace {

using tableexport::Encoding;

// Unicode's assigned characters as the C library's UTF-8 locale classifies them
// (graphic, space, control or private use), without NUL, which no value can hold.
std::vector<char32_t> assignedCharacters() {
    // setlocale may reuse the storage behind the pointer it returned, so the old name is copied
    // before the next call changes the locale.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::vector<char32_t> all;
    for (char32_t c = 1; c < 0x110000; ++c)
        if (std::iswprint(c) || std::iswcntrl(c) || std::iswspace(c)) all.push_back(c);
    // The locale belongs to the whole process, so it is put back for whatever runs after this.
    std::setlocale(LC_CTYPE, saved.c_str());
    return all;
}

// anyCharacter picks from both arrays with an index of 0 to 8, so each must keep exactly nine
// entries or those bounds must change with them.
const char32_t kOneWay[] = {0xA5, 0x203E, 0x301C, 0x2212, 0x2016, 0x2014, 0xA2, 0xA3, 0xAC};
const char kSpecial[] = {' ', ',', '"', '\r', '\n', '\t', '\x01', '\\', '~'};

class ExchangeRoundTrip : public testing::Test {
  protected:
    // Classifying over a million code points is slow, so the list is built once and shared by the
    // suite.
    static void SetUpTestSuite() { assigned_ = new std::vector<char32_t>(assignedCharacters()); }
    static void TearDownTestSuite() { delete assigned_; }

    // One pick in ten comes from each short array and the other eight from all assigned
    // characters; an even draw over the whole list would hardly ever hit a comma or a quote.
    char32_t anyCharacter() {
        const int pick = std::uniform_int_distribution<int>(0, 9)(random_);
        if (pick == 0) return kOneWay[std::uniform_int_distribution<size_t>(0, 8)(random_)];
        if (pick == 1) return kSpecial[std::uniform_int_distribution<size_t>(0, 8)(random_)];
        return (
            *assigned_)[std::uniform_int_distribution<size_t>(0, assigned_->size() - 1)(random_)];
    }
    // A character that Shift-JIS brings back unchanged.
    char32_t shiftJisCharacter() {
        // Draws again until a character survives. A quarter of the draws come straight from
        // kSpecial, which keeps separators and control characters frequent.
        for (;;) {
            const char32_t c =
                std::uniform_int_distribution<int>(0, 3)(random_) == 0
                    ? char32_t(kSpecial[std::uniform_int_distribution<size_t>(0, 8)(random_)])
                    : anyCharacter();
            std::string s;
            utf8::append(s, c);
            if (cp932::firstChangedChar(s) == std::string::npos) return c;
        }
    }
    std::string value(int width, bool shiftJisOnly) {
        std::string s;
        const int length = std::uniform_int_distribution<int>(0, 12)(random_);
        for (int i = 0; i < length; ++i)
            utf8::append(s, shiftJisOnly ? shiftJisCharacter() : anyCharacter());
        return fieldwidth::cut(s, width);
    }

    static std::vector<char32_t>* assigned_;
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random_{20240611};
};

std::vector<char32_t>* ExchangeRoundTrip::assigned_ = nullptr;

TEST_F(ExchangeRoundTrip, EveryValueComesBackInTheEncodingChosen) {
    // Without the C.UTF-8 locale setlocale changes nothing and the list would come out far
    // shorter, so this stops a run that would prove little.
    ASSERT_GT(assigned_->size(), 200000u);
    const int widths[] = {100, 100, 100, 255, 255, 4000};
    std::set<Encoding> used;
    for (int round = 0; round < 24; ++round) {
        const bool shiftJisOnly = round % 2 == 0;
        std::vector<Account> rows;
        for (int i = 0; i < 40; ++i) {
            Account row;
            // Eight less than the column's width leaves room for the prefix put before the name,
            // at most three characters as in "39#".
            for (int f = 0; f < 6; ++f) row[f] = value(widths[f] - 8, shiftJisOnly);
            // The row number up to the first # keeps names distinct even when the random parts are
            // equal or empty.
            row[0] = std::to_string(i) + "#" + row[0];
            rows.push_back(row);
        }
        TableDir dir;
        dir.createTable(rows);
        // Read back from the table, so the comparison has the table's own order and stored values.
        const std::vector<Account> before = dir.rows();
        AccountModule module;
        module.All.setTable(&dir.table());
        module.All.open();

        const auto lossy = tableexport::findLossyValue(module.All);
        const Encoding encoding = lossy ? Encoding::Utf8 : Encoding::ShiftJis;
        used.insert(encoding);
        if (shiftJisOnly && lossy) ADD_FAILURE() << tableexport::lossText(*lossy);
        exchangefile::writeReplacing(dir.dir() + "out.txt",
                                     tableexport::exportText(module.All, encoding));

        ByteSource source = ByteSource::ofFile(dir.dir() + "out.txt");
        const ImportPlan plan = tableimport::planFile(source, module.All);
        EXPECT_TRUE(plan.keepsEverything()) << tableimport::reportText(plan);
        // The same names are still stored, so the import has to replace the rows, not add to them.
        tableimport::store(module.All, plan, true);
        EXPECT_EQ(dir.rows(), before) << "round " << round;
    }
    // Both encodings must have been chosen at least once, else half of the path went untested.
    EXPECT_EQ(used.size(), 2u);
}

}  // namespace
