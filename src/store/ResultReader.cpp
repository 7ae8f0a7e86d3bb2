#include "store/ResultReader.h"

#include <algorithm>
#include <cctype>

#include "store/QueryPlan.h"
#include "store/TableFile.h"

struct ResultReader::Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

namespace {

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

std::string key() {
    return quoted(QueryPlan::keyColumn());
}

// The first value of a one-row query; fallback when it fails or gives no row.
long long scalar(sqlite3* db, const std::string& sql, long long fallback) {
    sqlite3_stmt* stmt = nullptr;
    long long value = fallback;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

std::string upper(const char* text) {
    std::string s = text ? text : "";
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Whether the table has a unique index on the key column alone, in the binary order.
bool keyIsUnique(sqlite3* db, const std::string& table) {
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, ("PRAGMA index_list(" + table + ")").c_str(), -1, &list, nullptr) !=
        SQLITE_OK)
        return false;
    bool unique = false;
    while (!unique && sqlite3_step(list) == SQLITE_ROW) {
        if (sqlite3_column_int(list, 2) != 1 || sqlite3_column_int(list, 4) != 0) continue;
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 1));
        sqlite3_stmt* info = nullptr;
        const std::string sql = "PRAGMA index_xinfo(" + quoted(name ? name : "") + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &info, nullptr) != SQLITE_OK) continue;
        int keys = 0;
        bool binaryName = false;
        while (sqlite3_step(info) == SQLITE_ROW) {
            if (sqlite3_column_int(info, 5) != 1) continue;  // not a key column
            ++keys;
            const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
            const auto* collation = reinterpret_cast<const char*>(sqlite3_column_text(info, 4));
            binaryName = column && std::string(column) == QueryPlan::keyColumn() &&
                         upper(collation) == "BINARY";
        }
        sqlite3_finalize(info);
        unique = keys == 1 && binaryName;
    }
    sqlite3_finalize(list);
    return unique;
}

}  // namespace

ResultReader::ResultReader(std::shared_ptr<TableFile> file, const std::string& literalSql,
                           const std::string& moduleSql)
    : file_(std::move(file)) {
    plan_ = QueryPlan::forSql(moduleSql);
    if (plan_ && !fits()) plan_ = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (plan_) {
        select_ =
            "SELECT" + plan_->selectList() + "FROM " + quoted(TableFile::kTableName) + " WHERE ";
        stmt = prepare(first_, key() + " >= ?1 AND " + key() + " < ?2");
    } else {
        literal_ = std::make_unique<Statement>();
        if (sqlite3_prepare_v2(file_->handle(), literalSql.c_str(), -1, &literal_->stmt, nullptr) !=
            SQLITE_OK)
            file_->fail("");
        stmt = literal_->stmt;
    }
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) names_.emplace_back(sqlite3_column_name(stmt, c));
}

ResultReader::~ResultReader() = default;

bool ResultReader::fits() const {
    sqlite3* db = file_->handle();
    if (scalar(db, "SELECT 'a' LIKE 'A'", 1) != 0) return false;
    const char* type = nullptr;
    const char* collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, nullptr, TableFile::kTableName, QueryPlan::keyColumn(),
                                      &type, &collation, &notNull, &primaryKey,
                                      &autoIncrement) != SQLITE_OK)
        return false;
    // Text affinity: numbers are stored as text, so every value compares as text or blob.
    const std::string declared = upper(type);
    const bool text =
        declared.find("INT") == std::string::npos &&
        (declared.find("CHAR") != std::string::npos || declared.find("CLOB") != std::string::npos ||
         declared.find("TEXT") != std::string::npos);
    if (!text || upper(collation) != "BINARY") return false;
    if (!keyIsUnique(db, quoted(TableFile::kTableName))) return false;
    return notNull || scalar(db,
                             "SELECT EXISTS (SELECT 1 FROM " + quoted(TableFile::kTableName) +
                                 " WHERE " + key() + " IS NULL)",
                             1) == 0;
}

sqlite3_stmt* ResultReader::prepare(std::unique_ptr<Statement>& slot, const std::string& where) {
    if (slot) {
        sqlite3_reset(slot->stmt);
        sqlite3_clear_bindings(slot->stmt);
        return slot->stmt;
    }
    slot = std::make_unique<Statement>();
    const std::string sql = select_ + where + " ORDER BY " + key();
    if (sqlite3_prepare_v2(file_->handle(), sql.c_str(), -1, &slot->stmt, nullptr) != SQLITE_OK)
        file_->fail("");
    return slot->stmt;
}

sqlite3_stmt* ResultReader::nextStatement() {
    const auto& ranges = plan_->ranges();
    if (range_ < ranges.size()) {
        const QueryPlan::Range& r = ranges[range_];
        sqlite3_stmt* stmt = haveKey_ ? prepare(next_, key() + " > ?1 AND " + key() + " < ?2")
                                      : prepare(first_, key() + " >= ?1 AND " + key() + " < ?2");
        const std::string& from = haveKey_ ? lastKey_ : r.low;
        sqlite3_bind_text(stmt, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
        // An empty blob is greater than every text.
        if (r.toEndOfText)
            sqlite3_bind_zeroblob(stmt, 2, 0);
        else
            sqlite3_bind_text(stmt, 2, r.high.data(), static_cast<int>(r.high.size()),
                              SQLITE_TRANSIENT);
        return stmt;
    }
    const std::string condition =
        plan_->everything() ? std::string() : " AND (" + plan_->condition() + ")";
    if (!haveKey_) return prepare(blobFirst_, key() + " >= x''" + condition);
    sqlite3_stmt* stmt = prepare(blobNext_, key() + " > ?1" + condition);
    sqlite3_bind_blob(stmt, 1, lastKey_.data(), static_cast<int>(lastKey_.size()),
                      SQLITE_TRANSIENT);
    return stmt;
}

int ResultReader::read(int limit, RowBlock& block,
                       const std::function<void(RowBlock::Record, bool)>& take) {
    try {
        return readRows(limit, block, take);
    } catch (...) {
        // Where reading stopped is unknown: read no more rather than repeat a row.
        exhausted_ = true;
        literal_.reset();
        throw;
    }
}

int ResultReader::readRows(int limit, RowBlock& block,
                           const std::function<void(RowBlock::Record, bool)>& take) {
    int done = 0;
    if (!plan_) {
        // A text without a plan has no key to go on from: it is read in one go.
        if (exhausted_) return 0;
        int rc;
        while ((rc = sqlite3_step(literal_->stmt)) == SQLITE_ROW) {
            const bool blob = sqlite3_column_type(literal_->stmt, 0) == SQLITE_BLOB;
            take(block.add(literal_->stmt), blob);
            ++done;
        }
        if (rc != SQLITE_DONE) file_->fail("");
        literal_.reset();
        exhausted_ = true;
        return done;
    }
    while (done < limit && !exhausted_) {
        sqlite3_stmt* stmt = nextStatement();
        RowBlock::Record last = nullptr;
        int rc = SQLITE_DONE;
        while (done < limit && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const bool blob = sqlite3_column_type(stmt, 0) == SQLITE_BLOB;
            last = block.add(stmt);
            take(last, blob);
            ++done;
        }
        sqlite3_reset(stmt);
        if (rc == SQLITE_ROW) {  // stopped at the limit: go on from this key next time
            lastKey_.assign(block.cell(last, 0));
            haveKey_ = true;
            break;
        }
        if (rc != SQLITE_DONE) file_->fail("");
        haveKey_ = false;
        if (++range_ > plan_->ranges().size()) exhausted_ = true;
    }
    return done;
}

bool ResultReader::hasPassed(std::string_view key, bool blobKey) const {
    if (exhausted_) return true;
    if (!plan_) return false;
    const auto& ranges = plan_->ranges();
    if (range_ < ranges.size()) {
        if (blobKey) return false;
        return haveKey_ ? key <= std::string_view(lastKey_)
                        : key < std::string_view(ranges[range_].low);
    }
    return !blobKey || (haveKey_ && key <= std::string_view(lastKey_));
}

long long ResultReader::count() {
    sqlite3* db = file_->handle();
    const std::string from = "SELECT count(*) FROM " + quoted(TableFile::kTableName);
    if (!plan_) return -1;
    if (plan_->everything()) {
        const long long all = scalar(db, from, -1);
        if (all < 0) file_->fail("");
        return all;
    }
    Statement range;
    const std::string sql = from + " WHERE " + key() + " >= ?1 AND " + key() + " < ?2";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &range.stmt, nullptr) != SQLITE_OK) file_->fail("");
    long long total = 0;
    for (const QueryPlan::Range& r : plan_->ranges()) {
        sqlite3_reset(range.stmt);
        sqlite3_bind_text(range.stmt, 1, r.low.data(), static_cast<int>(r.low.size()),
                          SQLITE_STATIC);
        if (r.toEndOfText)
            sqlite3_bind_zeroblob(range.stmt, 2, 0);
        else
            sqlite3_bind_text(range.stmt, 2, r.high.data(), static_cast<int>(r.high.size()),
                              SQLITE_STATIC);
        if (sqlite3_step(range.stmt) != SQLITE_ROW) file_->fail("");
        total += sqlite3_column_int64(range.stmt, 0);
    }
    sqlite3_reset(range.stmt);
    const long long blobs =
        scalar(db, from + " WHERE " + key() + " >= x'' AND (" + plan_->condition() + ")", -1);
    if (blobs < 0) file_->fail("");
    return total + blobs;
}
