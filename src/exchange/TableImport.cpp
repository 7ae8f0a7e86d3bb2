/*
 * Turns exchange text into a checked plan, and a plan into stored rows. A file is decoded first
 * and a text is taken as it is; from there both go through the same planner, which fits each
 * record to the table's fields and then looks for repeated names. Planning and the check against
 * stored names only read the query. Writing is a separate step that does not run that check
 * itself, so an import that adds to the table needs it beforehand.
 */
#include "exchange/TableImport.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "exchange/ByteSource.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeReader.h"
#include "exchange/TextDecoder.h"
#include "store/ChangeWriter.h"
#include "store/DbError.h"
#include "store/FieldWidth.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/TableFile.h"
#include "store/UpdateStatements.h"

namespace tableimport {
namespace {

// Fills the plan from the reader's records, then checks the names.
class Planner {
  public:
    explicit Planner(const Query& query) : query_(query), plan_(query.fieldCount()) {}

    void add(ExchangeReader::Record& record) {
        const int fields = query_.fieldCount();
        // Too many items fail the whole import, while too few are filled up with empty values
        // below.
        if (static_cast<int>(record.items.size()) > fields)
            throw ExchangeError(record.line, dbtext::listIndexOutOfRange(fields));
        // Such a record makes no row. When it does have items, the note carries no account or
        // field, and reportText then prints the line number alone.
        if (record.items.empty() || record.blank) {
            if (!record.items.empty()) plan_.addNote({ImportNote::Kind::Nul, record.line, "", ""});
            return;
        }
        // Starts afresh for each record, so nothing of the previous one stays and addRow gets
        // exactly one value per field. With 6 fields and 4 items, the last two values are "".
        values_.assign(fields, std::string());
        for (size_t j = 0; j < record.items.size(); ++j) {
            std::string& item = record.items[j];
            const int field = static_cast<int>(j);
            const bool nul = item.find('\0') != std::string::npos;
            // NULs go before the width is measured, so they take no room from the text that is
            // kept.
            if (nul) std::erase(item, '\0');
            const size_t keep = fieldwidth::cutLength(item, query_.fieldSize(field));
            const bool cut = keep < item.size();
            item.resize(keep);
            values_[j] = std::move(item);
            // The software name comes first, so it is known for every note.
            if (nul) note(ImportNote::Kind::Nul, record.line, field);
            if (cut) note(ImportNote::Kind::Cut, record.line, field);
        }
        plan_.addRow(record.line, values_);
    }

    // Throws for the first account, in file order, whose name an earlier one already has.
    ImportPlan finish() {
        // Sorts row numbers instead of rows, which brings equal names together. The sort must be
        // stable: within a group the rows then stay in file order, so order[g] is the first holder
        // of the name and order[g + 1] its first repeat.
        std::vector<uint32_t> order(plan_.rowCount());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return plan_.value(a, 0) < plan_.value(b, 0);
        });
        size_t repeat = SIZE_MAX;
        size_t first = 0;
        const size_t n = order.size();
        for (size_t g = 0; g < n;) {
            size_t h = g + 1;
            while (h < n && plan_.value(order[h], 0) == plan_.value(order[g], 0)) ++h;
            // Groups come in name order, so the smallest repeat is sought over all of them. For
            // the names b, a, b, a the order is 1, 3, 0, 2: group a gives repeat 3, then group b
            // gives 2, and row 2 is reported against row 0.
            if (h - g > 1 && order[g + 1] < repeat) {
                repeat = order[g + 1];
                first = order[g];
            }
            g = h;
        }
        if (repeat != SIZE_MAX)
            throw ExchangeError(plan_.line(repeat),
                                "ソフトウェア名「" + std::string(plan_.value(repeat, 0)) + "」が" +
                                    std::to_string(plan_.line(first)) + "行目と重複しています");
        // Hands the plan's contents away, so finish comes last and once per planner.
        return std::move(plan_);
    }

  private:
    void note(ImportNote::Kind kind, int line, int field) {
        plan_.addNote({kind, line, values_[0], query_.fieldName(field)});
    }

    const Query& query_;
    ImportPlan plan_;
    std::vector<std::string> values_;
};

ImportPlan planWith(ExchangeReader& reader, const Query& query, const std::function<void()>& step) {
    Planner planner(query);
    ExchangeReader::Record record;
    while (reader.next(record)) {
        planner.add(record);
        if (step) step();
    }
    return planner.finish();
}

}  // namespace

ImportPlan planFile(ByteSource& source, const Query& query, const Progress& progress) {
    const auto encoding = exchangeencoding::detect(source);
    TextDecoder decoder(source, encoding);
    ExchangeReader reader([&](std::string& out) { return decoder.next(out); });
    // Progress counts in units of 1024 bytes, which keeps large sizes within an int: 3,000,000
    // bytes give a total of 2929. A source under 1024 bytes has a total of 0.
    const int total = static_cast<int>(source.size() / 1024);
    std::function<void()> step;
    if (progress) step = [&] { progress(static_cast<int>(source.position() / 1024), total); };
    return planWith(reader, query, step);
}

ImportPlan planText(std::string_view text, const Query& query) {
    ExchangeReader reader(ExchangeReader::wholeText(text));
    return planWith(reader, query, {});
}

// Names are compared byte for byte, and the plan's are already stripped of NULs and cut to width,
// so what is compared is what would be stored. The first clash in file order is the one thrown.
void checkNotStored(const ImportPlan& plan, const Query& query) {
    std::unordered_set<std::string_view> stored;
    const int count = query.recordCount();
    stored.reserve(count);
    for (int row = 0; row < count; ++row) stored.insert(query.shownText(row, 0));
    for (size_t row = 0; row < plan.rowCount(); ++row)
        if (stored.count(plan.value(row, 0)))
            throw ExchangeError(plan.line(row), "ソフトウェア名「" +
                                                    std::string(plan.value(row, 0)) +
                                                    "」はすでに登録されています");
}

namespace {

// Reads the table again, so the query holds exactly what is stored.
void reopen(Query& query) noexcept {
    query.close();
    try {
        query.open();
    } catch (const std::exception&) {
        // The first error is the one to show; the query stays closed.
    }
}

}  // namespace

// The rows go from the plan straight into the statements, not through the query's
// update cache, which would hold every row twice more.
void store(Query& query, const ImportPlan& plan, bool replace, const Progress& progress) {
    // These first steps stand outside the try: when one throws, the query is not closed and read
    // again.
    query.setCachedUpdates(true);
    if (replace)
        query.last();
    else if (!query.active())
        throw DatabaseError(dbtext::kClosedDataset);
    try {
        query.cancel();
        const UpdateStatements* update = query.updateObject();
        if (!update) throw DatabaseError(dbtext::kNoUpdateObject);
        if (!query.table()) throw DatabaseError(dbtext::kNoTable);
        const auto file = query.table()->table();
        // Deletes go through the writer to the table file and not to the query, so its row numbers
        // can be walked upwards while the stored rows disappear.
        const int deletes = replace ? query.recordCount() : 0;
        const int total = deletes + static_cast<int>(plan.rowCount());
        int done = 0;
        ChangeWriter writer(*file, *update, query.fieldNames());
        // Deletes and inserts share one transaction, old rows first, so that a name found in both
        // is not there twice. With 3 stored rows to replace and 5 planned, progress runs from 1 to
        // 8 of 8. An exception from progress leaves through here as well and ends in the handler
        // below.
        file->writeTransaction([&] {
            for (int row = 0; row < deletes; ++row) {
                writer.write(ChangeWriter::Kind::Delete, nullptr,
                             [&](int field) { return query.shownText(row, field); });
                if (progress) progress(++done, total);
            }
            for (size_t row = 0; row < plan.rowCount(); ++row) {
                writer.write(
                    ChangeWriter::Kind::Insert, [&](int field) { return plan.value(row, field); },
                    nullptr);
                if (progress) progress(++done, total);
            }
        });
    } catch (...) {
        reopen(query);
        throw;
    }
    // Unlike reopen, this lets an error from open reach the caller; by then the transaction has
    // already returned.
    query.close();
    query.open();
}

std::string reportText(const ImportPlan& plan, size_t maxLines) {
    std::string text;
    size_t shown = 0;
    for (const ImportNote& note : plan.notes()) {
        if (shown == maxLines) break;
        ++shown;
        text += std::to_string(note.line) + "行目";
        if (!note.field.empty()) text += "「" + note.account + "」の" + note.field;
        text += note.kind == ImportNote::Kind::Nul ? ": NUL文字を取り除きます\n"
                                                   : ": 列の幅に切り詰めます\n";
    }
    // The counts include notes beyond those the plan kept, so the remainder is taken from them.
    // With 1200 counted, 1000 kept and maxLines 20, the last line speaks of 1180 more.
    const size_t all = plan.nulCount() + plan.cutCount();
    if (all > shown) text += "ほか" + std::to_string(all - shown) + "件\n";
    // Drops the final line feed; a plan without notes gives an empty text.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace tableimport
