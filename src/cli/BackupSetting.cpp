/*
 * Reads the whole settings file into memory and walks it once, line by line, remembering whether
 * the current section is Option. The first Backups key met inside such a section settles the
 * answer, and the scan stops there. Whatever keeps a usable count from being found gives back the
 * caller's fallback, so read reports no error of its own.
 */
#include "cli/BackupSetting.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameAsciiName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

namespace backupsetting {

int read(const std::string& path, int fallback) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fallback;
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bool inOption = false;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = data.size();
        const std::string_view line = trim(std::string_view(data).substr(pos, end - pos));
        // CR LF counts as one line end. On a last line without one, end is data.size(), so pos
        // passes the end and the loop stops.
        pos = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.starts_with('[')) {
            const size_t close = line.find(']');
            // For "[Option]" close is 7, so the 6 characters after the bracket are compared;
            // without "]" the rest of the line is the name.
            inOption = sameAsciiName(
                trim(line.substr(1, close == line.npos ? line.npos : close - 1)), "Option");
            continue;
        }
        const size_t equals = line.find('=');
        if (!inOption || line.starts_with(';') || equals == line.npos ||
            !sameAsciiName(trim(line.substr(0, equals)), "Backups"))
            continue;
        std::string_view value = trim(line.substr(equals + 1));
        // from_chars refuses a leading plus sign, so "+5" is read as "5".
        if (value.starts_with('+')) value.remove_prefix(1);
        int count = 0;
        const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        // "12x" stops at the x and so is not whole: it gives fallback, not 12.
        const bool whole = error == std::errc() && at == value.data() + value.size();
        return whole && count >= 0 && count <= kMaxBackups ? count : fallback;
    }
    return fallback;
}

}  // namespace backupsetting
