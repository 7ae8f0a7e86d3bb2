// Search folds widths, case and the two kana scripts, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "store/SearchFolding.h"

namespace {

struct Case {
    const char* typed;
    const char* text;
    bool found;
};

// Each typed text, folded, against an account's field.
const Case kCases[] = {
    // Hiragana finds katakana, half-width katakana and the other way round.
    {"がいど", "ガイド", true},
    {"がいど", "ｶﾞｲﾄﾞ", true},
    {"ガイド", "がいど", true},
    {"ｶﾞｲﾄﾞ", "ガイド", true},
    {"ゔぃくと", "ヴィクトリア", true},
    // A kana with its voicing mark apart (as some file systems keep names) is the kana.
    {"がいど", "カ\xE3\x82\x99イド", true},
    {"っぷ", "ショップ", true},
    // Voiced and plain stay apart, and so do small and large kana.
    {"かいど", "ガイド", false},
    {"はれ", "ぱれっと", false},
    {"つぷ", "ショップ", false},
    // Width and case of letters and digits.
    {"apple", "Ａｐｐｌｅ ID", true},
    {"ＡＰＰ", "my apple", true},
    {"123", "ｐａｓｓ１２３", true},
    {"strasse", "Straße", true},
    // Compatibility forms: a squared word, a circled digit.
    {"あぱーと", "㌀", true},
    {"1", "①", true},
    // Kanji are compared as they are.
    {"銀行", "みずほ銀行", true},
    {"銀", "金庫", false},
    // An empty search holds everything, the empty field too.
    {"", "", true},
    {"", "なにか", true},
    {"a", "", false},
};

TEST(SearchFolding, TypedTextIsFoundInAFieldAsAUserReadsIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.text);
        EXPECT_EQ(searchfolding::holds(c.text, searchfolding::fold(c.typed)), c.found);
    }
}

TEST(SearchFolding, InvalidBytesFoldWithoutSwallowingTheTextAround) {
    const std::string broken = std::string("ab\xFF") + "カナ";
    EXPECT_TRUE(searchfolding::holds(broken, searchfolding::fold("かな")));
    EXPECT_TRUE(searchfolding::holds(broken, searchfolding::fold("AB")));
}

}  // namespace
