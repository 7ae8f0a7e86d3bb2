// Any bytes as a settings file: reading never crashes, and writing one key gives a file
// in which the key reads back as written while every other line keeps its bytes, its
// line end included (CR LF, LF or a bare CR).
//
// Input: the first byte picks the section and key (low three bits) and the value (the
// next three); the rest is the file. An input of no bytes stands for no file at all.
#include <stdlib.h>

#include <QString>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "app/IniFile.h"
#include "text/Cp932.h"

namespace {

struct Name {
    const char* section;
    const char* key;
};

// ASCII in either case, half-width kana, and double-byte names whose second byte is '\'.
constexpr Name kNames[] = {{"Form", "Fleft"}, {"FORM", "fleft"}, {"Options", "Memo"},
                           {"設定", "幅"},    {"Form", "Ftop"},  {"a", "b"},
                           {"ｱ", "ｲ"},        {"表", "ソ"}};
constexpr int kValues[] = {0, 1, -1, 42, 300, -250, INT_MAX, INT_MIN};

struct Line {
    std::string text;
    std::string end;
    bool operator==(const Line&) const = default;
};

// The file's lines, each ended by CR LF, LF or CR alone; the last may have no end.
std::vector<Line> linesOf(std::string_view data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({std::string(data.substr(pos)), ""});
            break;
        }
        const size_t endSize = data.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back(
            {std::string(data.substr(pos, end - pos)), std::string(data.substr(end, endSize))});
        pos = end + endSize;
    }
    return lines;
}

// A folder of its own, removed when the fuzzer exits.
struct ScratchDir {
    std::string dir;
    ScratchDir() {
        char name[] = "/tmp/fuzz_ini_XXXXXX";
        FUZZ_CHECK(mkdtemp(name) != nullptr);
        dir = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& scratchDir() {
    static const ScratchDir scratch;
    return scratch.dir;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old lines are all there, in order and unchanged, but for the key's line put in
// place of one of them, or added with its section's line.
void checkOtherLines(const std::vector<Line>& before, const std::vector<Line>& after,
                     const Line& keyLine, const Line& sectionLine) {
    FUZZ_CHECK(after.size() >= before.size() && after.size() <= before.size() + 2);
    size_t p = 0;
    while (p < before.size() && before[p] == after[p]) ++p;
    if (after.size() == before.size()) {
        if (p == before.size()) return;  // the key's line was as written already
        FUZZ_CHECK(after[p].text == keyLine.text && after[p].end == before[p].end);
        for (size_t i = p + 1; i < before.size(); ++i) FUZZ_CHECK(before[i] == after[i]);
        return;
    }
    // The file's last line, without an end, gets one before a line is added after it.
    if (p + 1 == before.size() && before[p].end.empty() && after[p] == Line{before[p].text, "\r\n"})
        ++p;
    const size_t added = after.size() - before.size();
    if (added == 2) {
        FUZZ_CHECK(p == before.size());
        FUZZ_CHECK(after[p] == sectionLine && after[p + 1] == keyLine);
        return;
    }
    FUZZ_CHECK(after[p] == keyLine);
    for (size_t i = p; i < before.size(); ++i) FUZZ_CHECK(before[i] == after[i + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = scratchDir() + "/tesk.ini";
    std::filesystem::remove(path);
    const Name& name = kNames[size ? data[0] & 7 : 0];
    const int value = kValues[size ? (data[0] >> 3) & 7 : 0];
    const std::string before =
        size ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    if (size) std::ofstream(path, std::ios::binary) << before;

    const QString section = QString::fromUtf8(name.section);
    const QString key = QString::fromUtf8(name.key);
    IniFile ini(QString::fromStdString(path));
    for (const Name& other : kNames)
        ini.readInteger(QString::fromUtf8(other.section), QString::fromUtf8(other.key), 7);

    ini.writeInteger(section, key, value);
    const int otherDefault = value == INT_MAX ? 0 : value + 1;
    FUZZ_CHECK(ini.readInteger(section, key, otherDefault) == value);

    const std::string after = readAll(path);
    const std::string sectionText = *cp932::fromUtf8(name.section);
    const std::string keyText = *cp932::fromUtf8(name.key);
    checkOtherLines(linesOf(before), linesOf(after),
                    Line{keyText + "=" + std::to_string(value), "\r\n"},
                    Line{"[" + sectionText + "]", "\r\n"});
    // Nothing left beside the file.
    FUZZ_CHECK(std::distance(std::filesystem::directory_iterator(scratchDir()),
                             std::filesystem::directory_iterator()) == 1);
    return 0;
}
