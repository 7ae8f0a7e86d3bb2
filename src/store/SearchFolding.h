#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

// How search compares text: both the typed text and the account's fields are folded, so
// that ｶﾞｲﾄﾞ, ガイド and がいど, Ａｐｐｌｅ and apple are the same text. The folding is
// Unicode NFKC with case folding (widths and case), then katakana to hiragana.
namespace searchfolding {

// The folded form of UTF-8 text (invalid sequences read as U+FFFD); "" when ICU cannot
// fold it.
std::string fold(std::string_view text);

// Appends the folded form of text to folded.
void foldAppend(std::string_view text, std::string& folded);

// Whether text holds the already folded needle; an empty needle is in every text.
bool holds(std::string_view text, std::string_view foldedNeedle);

// vantry_found(needle, field...): whether any field holds the folded needle; for every
// connection on a table.
void registerFunction(sqlite3* db);

// The data module's text of every account, kept to those whose name, user ID, homepage,
// mail address or notes hold the typed text, in the list's order. Never the password.
std::string sqlFor(std::string_view typed);

// The folded text sqlFor was given, when sql is exactly such a text.
std::optional<std::string> neededBy(const std::string& sql);

}  // namespace searchfolding
