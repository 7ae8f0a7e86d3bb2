#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

// One glibc iconv conversion, opened once and used for any number of texts.
class IconvConverter {
  public:
    // Throws std::runtime_error when iconv knows no such conversion.
    IconvConverter(const char* to, const char* from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // Converts all of in straight into out; on failure returns false with the offset of
    // the byte that failed, out holding what converted before it.
    bool convert(std::string_view in, std::string& out, size_t& failedAt);

  private:
    iconv_t cd_;
};
