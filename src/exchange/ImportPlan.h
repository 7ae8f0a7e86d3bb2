#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Something of an imported file that the table cannot keep as it stands.
struct ImportNote {
    enum class Kind {
        Nul,  // NUL bytes were taken out of the value
        Cut,  // the value was cut to its column's width
    };
    Kind kind;
    int line;             // file line where the account begins, from 1
    std::string account;  // its software name as it will be stored
    std::string field;    // column name; "" for a line that gives no account
};

// The accounts an import will store, in file order, with a value for every field, held
// compactly (one buffer for all values) so that a large file costs little more than its
// own size; and the notes of what could not be kept.
class ImportPlan {
  public:
    // Notes kept one by one; beyond them only the counts grow.
    static constexpr size_t kMaxNotes = 1000;

    explicit ImportPlan(int fieldCount = 6);

    int fieldCount() const { return fieldCount_; }
    size_t rowCount() const { return lines_.size(); }
    int line(size_t row) const { return lines_[row]; }
    std::string_view value(size_t row, int field) const;

    // values.size() must equal fieldCount().
    void addRow(int line, const std::vector<std::string>& values);
    void addNote(ImportNote note);

    // The first kMaxNotes notes in file order, and how many there were of each kind.
    const std::vector<ImportNote>& notes() const { return notes_; }
    size_t nulCount() const { return nulCount_; }
    size_t cutCount() const { return cutCount_; }
    // Nothing was taken out or cut.
    bool keepsEverything() const { return nulCount_ == 0 && cutCount_ == 0; }

  private:
    int fieldCount_;
    std::string text_;
    std::vector<size_t> rowStart_;
    std::vector<uint32_t> ends_;  // end of each value, from its row's start
    std::vector<int> lines_;
    std::vector<ImportNote> notes_;
    size_t nulCount_ = 0;
    size_t cutCount_ = 0;
};
