#include "text/Cp932.h"

#include <cstring>
#include <string_view>

#include "text/AsciiRun.h"
#include "text/Cp932Forms.h"
#include "text/IconvConverter.h"
#include "text/Utf8.h"

namespace cp932 {

std::optional<std::string> fromUtf8(const std::string& utf8, std::string* badChar) {
    IconvConverter converter("CP932", "UTF-8");
    std::string out;
    size_t failedAt = 0;
    if (converter.convert(utf8, out, failedAt)) return out;
    if (badChar) {
        *badChar = utf8.substr(failedAt, utf8::decode(utf8, failedAt).length);
    }
    return std::nullopt;
}

std::optional<std::string> toUtf8(const std::string& bytes, size_t* badOffset) {
    IconvConverter converter("UTF-8", "CP932");
    std::string out;
    size_t failedAt = 0;
    if (converter.convert(bytes, out, failedAt)) return out;
    if (badOffset) *badOffset = failedAt;
    return std::nullopt;
}

size_t firstChangedChar(const std::string& utf8, std::string* converted) {
    IconvConverter there("CP932", "UTF-8");
    std::string local;
    std::string& bytes = converted ? *converted : local;
    size_t failedAt = 0;
    // What converted before a failure is in bytes; the failing character is lost unless
    // one before it already is.
    const size_t checked = there.convert(utf8, bytes, failedAt) ? utf8.size() : failedAt;
    IconvConverter back("UTF-8", "CP932");
    std::string again;
    size_t unused = 0;
    back.convert(bytes, again, unused);
    size_t at = 0;
    while (at < checked && at < again.size() && again[at] == utf8[at]) ++at;
    if (at >= checked) return checked == utf8.size() ? std::string::npos : checked;
    // Characters are mapped one by one, so the first difference lies in the first
    // character that changed; step back to its first byte.
    while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::optional<std::string> exactly(const std::string& utf8) {
    // Each character looked up in what iconv said of it once (cp932forms); only one past
    // U+FFFF, which CP932 is not known to hold, is asked of iconv here. A form is never
    // longer than the character's UTF-8, so the bytes fit in the text's own length.
    const cp932forms::Form* forms = cp932forms::all();
    std::string bytes(utf8.size(), '\0');
    size_t out = 0;
    for (size_t at = 0; at < utf8.size();) {
        const size_t end = asciirun::end(utf8, at);
        std::memcpy(bytes.data() + out, utf8.data() + at, end - at);
        out += end - at;
        at = end;
        if (at == utf8.size()) break;
        const utf8::Char c = utf8::decode(utf8, at);
        if (!c.valid) return std::nullopt;
        if (c.codePoint > 0xFFFF) {
            const std::string character = utf8.substr(at, c.length);
            std::string converted;
            if (firstChangedChar(character, &converted) != std::string::npos) return std::nullopt;
            if (converted.size() > c.length) bytes.resize(bytes.size() + converted.size());
            std::memcpy(bytes.data() + out, converted.data(), converted.size());
            out += converted.size();
        } else {
            const cp932forms::Form& form = forms[c.codePoint];
            if (form.length == 0) return std::nullopt;
            bytes[out] = static_cast<char>(form.bytes[0]);
            if (form.length == 2) bytes[out + 1] = static_cast<char>(form.bytes[1]);
            out += form.length;
        }
        at += c.length;
    }
    bytes.resize(out);
    return bytes;
}

}  // namespace cp932
