#include "exchange/TableImport.h"

#include <unordered_map>
#include <unordered_set>

#include "exchange/ExchangeError.h"
#include "store/DbError.h"
#include "store/FieldWidth.h"
#include "store/TQuery.h"

namespace tableimport {

std::vector<ImportRow> planRows(std::vector<exchangelines::Record> records, const TQuery& query) {
    const int fields = query.FieldCount();
    std::vector<ImportRow> rows;
    rows.reserve(records.size());
    std::unordered_map<std::string, int> firstLine;
    for (size_t i = 0; i < records.size(); ++i) {
        auto& record = records[i];
        if (static_cast<int>(record.items.size()) > fields)
            throw ExchangeError(record.line, dbtext::listIndexOutOfRange(fields));
        const bool last = i + 1 == records.size();
        if (record.items.empty() && !last) continue;

        ImportRow row{record.line, std::vector<std::string>(fields)};
        for (size_t j = 0; j < record.items.size(); ++j) {
            std::string& item = record.items[j];
            const int width = query.FieldSize(static_cast<int>(j));
            if (width > 0 && fieldwidth::textWidth(item) > width)
                item = fieldwidth::cut(item, width);
            row.values[j] = std::move(item);
        }
        const auto [seen, added] = firstLine.emplace(row.values[0], record.line);
        if (!added)
            throw ExchangeError(record.line, "ソフトウェア名「" + row.values[0] + "」が" +
                                                 std::to_string(seen->second) +
                                                 "行目と重複しています");
        rows.push_back(std::move(row));
    }
    return rows;
}

void checkNotStored(const std::vector<ImportRow>& rows, const TQuery& query) {
    std::unordered_set<std::string> stored;
    const int count = query.RecordCount();
    for (int row = 0; row < count; ++row) stored.emplace(query.ShownText(row, 0));
    for (const ImportRow& row : rows)
        if (stored.count(row.values[0]))
            throw ExchangeError(row.line,
                                "ソフトウェア名「" + row.values[0] + "」はすでに登録されています");
}

namespace {

// Drops everything the cache holds and reads the table again.
void discard(TQuery& query) noexcept {
    query.Close();
    try {
        query.Open();
    } catch (const std::exception&) {
        // The first error is the one to show; the query stays closed.
    }
}

}  // namespace

void store(TQuery& query, const std::vector<ImportRow>& rows, bool replace,
           const Progress& progress) {
    query.setCachedUpdates(true);
    try {
        int deletes = 0;
        if (replace) {
            query.Last();
            deletes = query.RecordCount();
        }
        // Every change is counted twice: once as it goes into the cache, once as it is
        // written.
        const int changes = deletes + static_cast<int>(rows.size());
        const int total = 2 * changes;
        int done = 0;
        for (int i = 0; i < deletes; ++i) {
            query.Delete();
            if (progress) progress(++done, total);
        }
        for (const ImportRow& row : rows) {
            query.Append();
            for (size_t j = 0; j < row.values.size(); ++j)
                query.Fields(static_cast<int>(j)).setAsString(row.values[j]);
            if (progress) progress(++done, total);
        }
        if (progress)
            query.OnApplyProgress = [&](int written, int) { progress(changes + written, total); };
        query.ApplyUpdates();
        query.OnApplyProgress = nullptr;
    } catch (...) {
        query.OnApplyProgress = nullptr;
        discard(query);
        throw;
    }
    query.CommitUpdates();
    query.Close();
    query.Open();
}

}  // namespace tableimport
