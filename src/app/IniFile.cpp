#include "app/IniFile.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <vector>

#include "files/AtomicFileWriter.h"
#include "files/FileWriteError.h"
#include "text/Cp932.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// First byte of a two-byte Shift-JIS character; its second byte may look like ASCII.
bool isLeadByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Section and key names match regardless of the case of ASCII letters; double-byte
// characters must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (isLeadByte(a[i])) {
            if (a[i] != b[i] || i + 1 == a.size() || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Position of c in s, not counting second bytes of double-byte characters.
size_t findChar(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c) return i;
        if (isLeadByte(s[i])) ++i;
    }
    return std::string_view::npos;
}

struct Line {
    enum Kind { Blank, Comment, Section, Key, Other };
    size_t begin = 0;  // text of the line, without its line end
    size_t end = 0;
    size_t next = 0;  // start of the following line
    Kind kind = Other;
    std::string_view name;
    std::string_view value;
};

Line classify(std::string_view text) {
    Line line;
    const std::string_view t = trim(text);
    if (t.empty()) {
        line.kind = Line::Blank;
    } else if (t.front() == ';') {
        line.kind = Line::Comment;
    } else if (t.front() == '[') {
        line.kind = Line::Section;
        const std::string_view inside = t.substr(1);
        line.name = trim(inside.substr(0, findChar(inside, ']')));
    } else if (const size_t eq = findChar(t, '='); eq != std::string_view::npos) {
        line.kind = Line::Key;
        line.name = trim(t.substr(0, eq));
        line.value = trim(t.substr(eq + 1));
    }
    return line;
}

// Lines end in CR LF, LF or CR alone, both when reading and when placing a new line, so
// that a key written after a line ended by a bare CR is found again.
std::vector<Line> splitLines(const std::string& data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        size_t next;
        if (end == std::string::npos) {
            end = next = data.size();
        } else if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') {
            next = end + 2;
        } else {
            next = end + 1;
        }
        Line line = classify(std::string_view(data).substr(pos, end - pos));
        line.begin = pos;
        line.end = end;
        line.next = next;
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

struct Place {
    std::optional<size_t> keyLine;      // the key's line
    std::optional<size_t> sectionLast;  // last non-blank line of the key's first section
};

// A section may appear more than once; the key is looked for in each, in file order.
Place locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Section) {
            inSection = sameName(line.name, section);
            inFirstSection = inSection && !place.sectionLast;
            if (inFirstSection) place.sectionLast = i;
            continue;
        }
        if (!inSection) continue;
        if (line.kind == Line::Key && sameName(line.name, key)) {
            place.keyLine = i;
            return place;
        }
        if (inFirstSection && line.kind != Line::Blank) place.sectionLast = i;
    }
    return place;
}

std::optional<std::string> readFile(const QString& path) {
    // Opening a FIFO to read would wait for a writer: only a regular file is read.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes.toStdString();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int> parseInteger(std::string_view text) {
    int base = 10;
    bool negative = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t n = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        n = n * base + digit;
        if (n > limit) return std::nullopt;
    }
    return static_cast<int>(negative ? -n : n);
}

// Replaces the key's line, or adds the key at the end of its section, or the section at
// the end of the file.
void setKey(std::string& data, std::string_view section, std::string_view key,
            const std::string& value) {
    const std::string keyLine = std::string(key) + "=" + value;
    const std::vector<Line> lines = splitLines(data);
    const Place place = locate(lines, section, key);
    if (place.keyLine) {
        const Line& line = lines[*place.keyLine];
        data.replace(line.begin, line.end - line.begin, keyLine);
    } else if (place.sectionLast) {
        const Line& line = lines[*place.sectionLast];
        if (line.next == line.end)  // the file's last line, without a line end
            data.insert(line.next, "\r\n" + keyLine + "\r\n");
        else
            data.insert(line.next, keyLine + "\r\n");
    } else {
        if (!data.empty() && data.back() != '\n' && data.back() != '\r') data += "\r\n";
        // Appended piece by piece: "[" + std::string(...) trips a false -Wrestrict in GCC 12.
        data.append("[").append(section).append("]\r\n").append(keyLine).append("\r\n");
    }
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    const std::optional<std::string> value = readValue(section, key);
    if (!value) return defaultValue;
    return parseInteger(*value).value_or(defaultValue);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeValues(section, {{key, std::to_string(value)}});
}

void IniFile::writeIntegers(const QString& section,
                            const std::vector<std::pair<QString, int>>& values) {
    std::vector<std::pair<QString, std::string>> texts;
    for (const auto& [key, value] : values) texts.emplace_back(key, std::to_string(value));
    writeValues(section, texts);
}

std::optional<std::string> IniFile::readValue(const QString& section, const QString& key) const {
    const auto sectionName = cp932::fromUtf8(section.toStdString());
    const auto keyName = cp932::fromUtf8(key.toStdString());
    if (!sectionName || !keyName) return std::nullopt;
    const std::optional<std::string> data = readFile(fileName_);
    if (!data) return std::nullopt;
    const std::vector<Line> lines = splitLines(*data);
    const Place place = locate(lines, *sectionName, *keyName);
    if (!place.keyLine) return std::nullopt;
    return std::string(lines[*place.keyLine].value);
}

void IniFile::writeValues(const QString& section,
                          const std::vector<std::pair<QString, std::string>>& values) {
    const auto sectionName = cp932::fromUtf8(section.toStdString());
    if (!sectionName) failWrite();

    std::string data;
    if (QFileInfo::exists(fileName_)) {
        // Never rewrite a file whose other lines we could not read.
        std::optional<std::string> old = readFile(fileName_);
        if (!old) failWrite();
        data = std::move(*old);
    }
    for (const auto& [key, value] : values) {
        const auto keyName = cp932::fromUtf8(key.toStdString());
        if (!keyName) failWrite();
        setKey(data, *sectionName, *keyName, value);
    }

    // Always replaced as a whole: where no new file can be made beside it, the save
    // fails and the file keeps its bytes, as a write in place could cut it short. The
    // file holds no password: one already there keeps its permissions; a new one is the
    // owner's alone, like every other file the program makes.
    try {
        AtomicFileWriter(QFile::encodeName(fileName_).toStdString(), S_IRUSR | S_IWUSR)
            .keepExistingMode()
            .replace(data);
    } catch (const FileWriteError&) {
        failWrite();
    }
}

void IniFile::failWrite() const {
    throw IniFileError((fileName_ + QStringLiteral(" に書き込めません")).toStdString());
}
