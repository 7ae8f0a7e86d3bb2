#include "text/Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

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

    // Converts all of in; on failure returns false with the offset of the byte that failed.
    bool convert(const std::string& in, std::string& out, size_t& failedAt) {
        out.clear();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                failedAt = in.size() - srcLeft;
                return false;
            }
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        return true;
    }

  private:
    iconv_t cd_;
};

size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::optional<std::string> fromUtf8(const std::string& utf8, std::string* badChar) {
    Converter converter("CP932", "UTF-8");
    std::string out;
    size_t failedAt = 0;
    if (converter.convert(utf8, out, failedAt)) return out;
    if (badChar) {
        const size_t len = utf8Length(static_cast<unsigned char>(utf8[failedAt]));
        *badChar = utf8.substr(failedAt, len);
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

bool isValidUtf8(const std::string& bytes) {
    Converter converter("UTF-16LE", "UTF-8");
    std::string out;
    size_t failedAt = 0;
    return converter.convert(bytes, out, failedAt);
}

}  // namespace cp932
