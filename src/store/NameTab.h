#pragma once

#include <string_view>

// Which index tab lists a software name. A name belongs to the tab of its first
// character's base form: voiced, semi-voiced and small kana go with their plain kana,
// ゐ ゑ with わ, in hiragana, katakana and half-width alike, full-width Latin letters with
// their letter; everything else, the empty name too, to the other tab (漢字).
namespace nametab {

// Tabs 0 to 9 are the kana rows あ to わ, in the order of modulesql::kanaRows().
constexpr int kOther = 10;
constexpr int kFirstLetter = 11;  // 'A'; 'Z' is kFirstLetter + 25
constexpr int kTabs = kFirstLetter + 26;
// Moves on whenever a name may change its tab: what a table keeps per tab is then redone.
constexpr int kRulesVersion = 1;

constexpr int letter(char capital) {
    return kFirstLetter + (capital - 'A');
}

// The character that decides the tab: plain hiragana for kana, ASCII capitals for Latin
// letters, the character itself otherwise.
char32_t baseOf(char32_t character);

int of(std::string_view name);

}  // namespace nametab
