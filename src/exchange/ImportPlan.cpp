/*
 * Packs the values of all rows end to end in one string and finds each again from its row's start
 * and the ends stored beside it.
 */
#include "exchange/ImportPlan.h"

#include <limits>

#include "exchange/ExchangeError.h"

ImportPlan::ImportPlan(int fieldCount) : fieldCount_(fieldCount) {}

std::string_view ImportPlan::value(size_t row, int field) const {
    // With 6 fields, field 3 of row 2 has first = 12 and runs from ends_[14] to ends_[15].
    const size_t first = row * fieldCount_;
    const size_t begin = field == 0 ? 0 : ends_[first + field - 1];
    return std::string_view(text_).substr(rowStart_[row] + begin, ends_[first + field] - begin);
}

void ImportPlan::addRow(int line, const std::vector<std::string>& values) {
    const size_t start = text_.size();
    for (const std::string& value : values) {
        text_ += value;
        // Ends are kept in 32 bits, so a longer row has to be refused before the cast.
        if (text_.size() - start > std::numeric_limits<uint32_t>::max())
            throw ExchangeError(line, "1行が長すぎます");
        ends_.push_back(static_cast<uint32_t>(text_.size() - start));
    }
    rowStart_.push_back(start);
    lines_.push_back(line);
}

void ImportPlan::addNote(ImportNote note) {
    (note.kind == ImportNote::Kind::Nul ? nulCount_ : cutCount_) += 1;
    if (notes_.size() < kMaxNotes) notes_.push_back(std::move(note));
}
