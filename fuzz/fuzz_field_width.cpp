// Cutting a value to a column's width: never past the width, never inside a
// character, and never shorter than it must be.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "store/FieldWidth.h"
#include "text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = (data[0] | (data[1] << 8)) % 300 - 20;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const size_t keep = fieldwidth::cutLength(text, width);
    FUZZ_CHECK(keep <= text.size());
    FUZZ_CHECK(fieldwidth::cut(text, width) == text.substr(0, keep));
    if (width <= 0) {
        FUZZ_CHECK(keep == text.size());
        return 0;
    }
    const std::string_view kept(text.data(), keep);
    FUZZ_CHECK(fieldwidth::textWidth(kept) <= width);
    FUZZ_CHECK(fieldwidth::textWidth(text) >= fieldwidth::textWidth(kept));
    if (keep < text.size()) {
        // The next character would not have fitted, and the cut is at a character's start.
        const utf8::Char next = utf8::decode(text, keep);
        const int nextWidth = next.valid ? fieldwidth::codePointWidth(next.codePoint) : 1;
        FUZZ_CHECK(fieldwidth::textWidth(kept) + nextWidth > width);
        size_t at = 0;
        while (at < keep) at += utf8::decode(text, at).length;
        FUZZ_CHECK(at == keep);
    } else {
        FUZZ_CHECK(fieldwidth::textWidth(text) <= width);
    }
    return 0;
}
