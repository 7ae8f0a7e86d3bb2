#pragma once

#include <optional>
#include <string>

// Shift-JIS (Windows code page 932) as glibc's iconv knows it, for the files that
// other programs share with us. Inside the program all text is UTF-8.
namespace cp932 {

// UTF-8 to CP932; nullopt when a character has no CP932 form. Then, if badChar is
// given, it receives that character (as UTF-8).
std::optional<std::string> fromUtf8(const std::string& utf8, std::string* badChar = nullptr);

// CP932 to UTF-8; nullopt when the bytes are not valid CP932. Then, if badOffset is
// given, it receives the offset of the first byte that could not be read.
std::optional<std::string> toUtf8(const std::string& bytes, size_t* badOffset = nullptr);

// Offset of the first character of utf8 that does not come back unchanged from CP932:
// one with no CP932 form, or one that CP932 holds only as another character (¥ as \,
// 〜 as ～, − as －, and a few more). npos when every character comes back; converted
// then receives the CP932 bytes, if given.
size_t firstChangedChar(const std::string& utf8, std::string* converted = nullptr);

// The CP932 bytes of utf8 when every character of it comes back unchanged from them (what
// firstChangedChar checks, without finding where); nullopt otherwise. Text cut between
// lines converts part by part to the same bytes: CP932 keeps no state.
std::optional<std::string> exactly(const std::string& utf8);

}  // namespace cp932
