#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A write to the settings file failed; the text names the file.
class IniFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A small INI file in Shift-JIS with CR LF lines, read and written key by key the way
// the classic profile functions do it, so that files edited by hand keep every line we
// do not own byte for byte. A line may also end in LF or CR alone. The file is only ever
// replaced whole, never written in place.
class IniFile {
  public:
    // Touches no file.
    explicit IniFile(QString fileName);

    const QString& fileName() const { return fileName_; }

    // The key's value as a 32-bit integer; defaultValue when the file, section or key is
    // missing or the value is not wholly a number in range.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Stores value as decimal text. Throws IniFileError when the file cannot be
    // written; the file is then left as it was.
    void writeInteger(const QString& section, const QString& key, int value);
    // Stores several keys of one section in a single replacement of the file: all of
    // them or, when the write fails, none.
    void writeIntegers(const QString& section, const std::vector<std::pair<QString, int>>& values);

  private:
    std::optional<std::string> readValue(const QString& section, const QString& key) const;
    void writeValues(const QString& section,
                     const std::vector<std::pair<QString, std::string>>& values);
    [[noreturn]] void failWrite() const;

    QString fileName_;
};
