#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The records of a decoded exchange text, read one at a time from text that arrives in
// pieces, so that a large file is never held whole.
//
// A line ends at CR, at LF or at CR LF (one break); LF CR is two breaks with an empty
// line between. A break at the very end starts no further line. Each line is split into
// items by the comma scanner. A quoted item that is not closed on its own line goes on
// over the following lines, keeping their line breaks as part of its text, when its
// closing quote ends the item there (a comma, blanks or the line's end follow it) as the
// writer always leaves it. Otherwise (a stray quote) the item is the rest of its own line
// and the next line is read on its own, so no line is swallowed.
class ExchangeReader {
  public:
    // Appends the next piece of text, which ends just after a line break or at the end
    // of the text; false when there is no more.
    using More = std::function<bool(std::string& out)>;

    struct Record {
        int line = 0;  // where it begins, from 1
        std::vector<std::string> items;
        bool blank = false;  // its line holds nothing but blanks and NUL bytes
    };

    explicit ExchangeReader(More more);
    // Reads a text that is already whole in memory; it must outlive the reader.
    static More wholeText(std::string_view text);

    // The next record; false at the end of the text.
    bool next(Record& record);

  private:
    bool fill();
    // True when position pos of the window holds a byte, reading more as needed.
    bool has(size_t pos);
    size_t lineEndFrom(size_t pos);
    size_t closingQuote(size_t openQuote);
    size_t nextOddRun(size_t from);

    More more_;
    std::string window_;
    size_t base_ = 0;  // offset in the whole text of window_[0]
    size_t at_ = 0;    // start of the next record in window_
    int line_ = 1;
    bool end_ = false;
    // The first run of double quotes of odd length that begins at or after oddFrom_
    // (offsets in the whole text) ends at oddEnd_; npos when there is none. Every
    // search starts later than the one before, so the text is searched only once.
    size_t oddFrom_ = std::string::npos;
    size_t oddStart_ = 0;
    size_t oddEnd_ = 0;
};

// Every record of a whole decoded text.
std::vector<ExchangeReader::Record> readRecords(std::string_view text);
