#include "text/Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "text/AsciiRun.h"
#include "text/Utf8.h"

namespace cp932 {
namespace {

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in straight into out; on failure returns false with the offset of
    // the byte that failed, out holding what converted before it.
    bool convert(std::string_view in, std::string& out, size_t& failedAt) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() + in.size() / 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        for (bool flushed = false; !flushed;) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            const bool flushing = srcLeft == 0;
            const size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &dst, &dstLeft)
                                       : iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = static_cast<size_t>(dst - out.data());
            if (rc != static_cast<size_t>(-1)) {
                flushed = flushing;
            } else if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {
                out.resize(used);
                failedAt = in.size() - srcLeft;
                return false;
            }
        }
        out.resize(used);
        return true;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::string> fromUtf8(const std::string& utf8, std::string* badChar) {
    Converter converter("CP932", "UTF-8");
    std::string out;
    size_t failedAt = 0;
    if (converter.convert(utf8, out, failedAt)) return out;
    if (badChar) {
        *badChar = utf8.substr(failedAt, utf8::decode(utf8, failedAt).length);
    }
    return std::nullopt;
}

std::optional<std::string> toUtf8(const std::string& bytes, size_t* badOffset) {
    Converter converter("UTF-8", "CP932");
    std::string out;
    size_t failedAt = 0;
    if (converter.convert(bytes, out, failedAt)) return out;
    if (badOffset) *badOffset = failedAt;
    return std::nullopt;
}

size_t firstChangedChar(const std::string& utf8, std::string* converted) {
    Converter there("CP932", "UTF-8");
    std::string local;
    std::string& bytes = converted ? *converted : local;
    size_t failedAt = 0;
    // What converted before a failure is in bytes; the failing character is lost unless
    // one before it already is.
    const size_t checked = there.convert(utf8, bytes, failedAt) ? utf8.size() : failedAt;
    Converter back("UTF-8", "CP932");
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
    // CP932 keeps ASCII as it is, both ways: only the runs of other characters go through
    // iconv, which spends most of its time on the ASCII of an exchange file otherwise.
    // They go in one call, each run ended by a line feed; no CP932 byte of another
    // character is 0x0A, so the converted runs split there again.
    const auto ascii = [&](size_t at) { return static_cast<unsigned char>(utf8[at]) < 0x80; };
    std::string runs;
    for (size_t at = asciirun::end(utf8); at < utf8.size();) {
        size_t end = at;
        while (end < utf8.size() && !ascii(end)) ++end;
        runs.append(utf8, at, end - at);
        runs += '\n';
        at = asciirun::end(utf8, end);
    }
    Converter there("CP932", "UTF-8");
    Converter back("UTF-8", "CP932");
    std::string converted;
    std::string again;
    size_t unused = 0;
    if (!there.convert(runs, converted, unused) || !back.convert(converted, again, unused) ||
        again != runs)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(utf8.size());
    size_t from = 0;  // in converted
    for (size_t at = 0; at < utf8.size();) {
        size_t end = asciirun::end(utf8, at);
        bytes.append(utf8, at, end - at);
        at = end;
        while (end < utf8.size() && !ascii(end)) ++end;
        if (end == at) continue;
        const size_t feed = converted.find('\n', from);
        bytes.append(converted, from, feed - from);
        from = feed + 1;
        at = end;
    }
    return bytes;
}

}  // namespace cp932
