#include "text/IconvConverter.h"

#include <cerrno>
#include <stdexcept>

IconvConverter::IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
}

IconvConverter::~IconvConverter() {
    iconv_close(cd_);
}

bool IconvConverter::convert(std::string_view in, std::string& out, size_t& failedAt) {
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
