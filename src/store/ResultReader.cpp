#include "store/ResultReader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "store/JapaneseOrder.h"
#include "store/ModuleSql.h"
#include "store/NameTab.h"
#include "store/QueryPlan.h"
#include "store/SearchFolding.h"
#include "store/SearchResult.h"
#include "store/TabCounts.h"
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

std::string sortKeyOfKey() {
    return std::string(japaneseorder::kSortKeyFunction) + "(" + key() + ")";
}

std::string tabOfKey() {
    return std::string(japaneseorder::kTabFunction) + "(" + key() + ")";
}

std::string columnBytes(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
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
                           const std::string& moduleSql, const std::string& columns)
    : file_(std::move(file)) {
    plan_ = QueryPlan::forSql(moduleSql);
    sqlite3_stmt* stmt = nullptr;
    if (plan_) {
        paged_ = fits();
        select_ = "SELECT" + (columns.empty() ? plan_->selectList() : " " + columns + " ") +
                  "FROM " + quoted(TableFile::kTableName);
        if (plan_->tab() == nametab::kOther && !plan_->everything()) {
            tabCondition_ = japaneseorder::otherTabCondition();  // its own index
        } else if (!plan_->everything()) {
            // The tab's range of the order index, then the tab itself within it.
            if (!japaneseorder::keyRange(plan_->tab()).high.empty())
                tabCondition_ = sortKeyOfKey() + " >= ?4 AND " + sortKeyOfKey() + " < ?5 AND ";
            tabCondition_ += tabOfKey() + " = ?3";
        }
        const std::string order = sortKeyOfKey() + ", " + key();
        if (paged_) {
            stmt = prepare(first_, "", order);
        } else {
            // Without the indexes the rows are sorted here, at once.
            stmt = prepare(literal_, "", order);
            bindTab(stmt);
        }
    } else if (const auto needle = searchfolding::neededBy(moduleSql); needle && fits()) {
        search_ = std::make_unique<SearchResult>(
            file_, *needle, QueryPlan::forSql(modulesql::allSql())->selectList());
        stmt = search_->statement();
    } else {
        literal_ = std::make_unique<Statement>();
        if (sqlite3_prepare_v2(file_->handle(), literalSql.c_str(), -1, &literal_->stmt, nullptr) !=
            SQLITE_OK)
            file_->fail("");
        stmt = literal_->stmt;
    }
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) names_.emplace_back(sqlite3_column_name(stmt, c));
}

ResultReader::~ResultReader() = default;

bool ResultReader::fits() const {
    sqlite3* db = file_->handle();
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
    if (!japaneseorder::hasIndexes(db)) return false;
    return notNull || scalar(db,
                             "SELECT EXISTS (SELECT 1 FROM " + quoted(TableFile::kTableName) +
                                 " WHERE " + key() + " IS NULL)",
                             1) == 0;
}

sqlite3_stmt* ResultReader::prepare(std::unique_ptr<Statement>& slot, const std::string& where,
                                    const std::string& order, const std::string& limit) {
    if (slot) {
        sqlite3_reset(slot->stmt);
        sqlite3_clear_bindings(slot->stmt);
        return slot->stmt;
    }
    slot = std::make_unique<Statement>();
    std::string condition = tabCondition_;
    if (!where.empty()) condition += (condition.empty() ? "" : " AND ") + where;
    const std::string sql =
        select_ + (condition.empty() ? "" : " WHERE " + condition) + " ORDER BY " + order + limit;
    if (sqlite3_prepare_v2(file_->handle(), sql.c_str(), -1, &slot->stmt, nullptr) != SQLITE_OK)
        file_->fail("");
    return slot->stmt;
}

void ResultReader::bindTab(sqlite3_stmt* stmt) const {
    if (plan_->everything() || plan_->tab() == nametab::kOther) return;  // written out
    sqlite3_bind_int(stmt, 3, plan_->tab());
    const japaneseorder::KeyRange& range = japaneseorder::keyRange(plan_->tab());
    if (range.high.empty()) return;
    sqlite3_bind_blob(stmt, 4, range.low.data(), static_cast<int>(range.low.size()), SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 5, range.high.data(), static_cast<int>(range.high.size()),
                      SQLITE_STATIC);
}

// skipping: the one row ?6 rows further on, in the stages that may be long.
sqlite3_stmt* ResultReader::nextStatement(bool skipping) {
    static const std::string kOneRowFurther = " LIMIT 1 OFFSET ?6";
    sqlite3_stmt* stmt = nullptr;
    switch (stage_) {
        case Stage::First:
            stmt = skipping ? prepare(firstSkip_, "", sortKeyOfKey() + ", " + key(), kOneRowFurther)
                            : prepare(first_, "", sortKeyOfKey() + ", " + key());
            break;
        case Stage::SameKey:
            // The rest of the names with the last one's sort key: rare, and few.
            stmt = prepare(sameKey_, sortKeyOfKey() + " = ?1 AND " + key() + " > ?2", key());
            break;
        case Stage::AfterKey:
            stmt = skipping ? prepare(afterKeySkip_, sortKeyOfKey() + " > ?1",
                                      sortKeyOfKey() + ", " + key(), kOneRowFurther)
                            : prepare(afterKey_, sortKeyOfKey() + " > ?1",
                                      sortKeyOfKey() + ", " + key());
            break;
    }
    if (stage_ != Stage::First) {
        sqlite3_bind_blob(stmt, 1, lastSortKey_.data(), static_cast<int>(lastSortKey_.size()),
                          SQLITE_TRANSIENT);
        if (stage_ == Stage::SameKey) {
            if (lastBlob_)
                sqlite3_bind_blob(stmt, 2, lastKey_.data(), static_cast<int>(lastKey_.size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(stmt, 2, lastKey_.data(), static_cast<int>(lastKey_.size()),
                                  SQLITE_TRANSIENT);
        }
    }
    bindTab(stmt);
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
    if (search_) {
        const int done = search_->read(limit, block, take);
        exhausted_ = search_->exhausted();
        return done;
    }
    int done = 0;
    if (!paged_) {
        // A text without a plan, or a plan without the indexes, has no key to go on from:
        // it is read in one go.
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
        int rc = SQLITE_DONE;
        while (done < limit && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // The kind first: reading a value as text may change what the engine says of it.
            const bool blob = sqlite3_column_type(stmt, 0) == SQLITE_BLOB;
            take(block.add(stmt), blob);
            // Stopped at the limit: go on from this name next time.
            if (++done == limit) passed(stmt, blob);
        }
        sqlite3_reset(stmt);
        if (rc == SQLITE_ROW) break;
        if (rc != SQLITE_DONE) file_->fail("");
        if (stage_ == Stage::SameKey)
            stage_ = Stage::AfterKey;
        else
            exhausted_ = true;
    }
    return done;
}

bool ResultReader::hasPassed(std::string_view key, bool blobKey) const {
    if (exhausted_) return true;
    if (!plan_ || !haveKey_) return false;
    return japaneseorder::compare(key, blobKey, lastKey_, lastBlob_) <= 0;
}

// The row stmt stands on, whose key is a blob or not, is the last one passed: reading goes
// on after it.
void ResultReader::passed(sqlite3_stmt* stmt, bool blob) {
    lastBlob_ = blob;
    lastKey_ = columnBytes(stmt, 0);
    lastSortKey_ = japaneseorder::sortKey(lastKey_);
    haveKey_ = true;
    stage_ = Stage::SameKey;
}

bool ResultReader::skip(int rows) {
    if (!paged_) throw std::logic_error("only a paged reader skips rows");
    try {
        while (rows > 0 && !exhausted_) {
            if (stage_ == Stage::SameKey) {
                // The names sharing the last one's sort key: rare and few, stepped one by one.
                sqlite3_stmt* stmt = nextStatement();
                int rc = SQLITE_DONE;
                while (rows > 0 && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
                    if (--rows == 0) passed(stmt, sqlite3_column_type(stmt, 0) == SQLITE_BLOB);
                sqlite3_reset(stmt);
                if (rc != SQLITE_ROW && rc != SQLITE_DONE) file_->fail("");
                if (rc == SQLITE_DONE) stage_ = Stage::AfterKey;
                continue;
            }
            sqlite3_stmt* stmt = nextStatement(true);
            sqlite3_bind_int(stmt, 6, rows - 1);
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                passed(stmt, sqlite3_column_type(stmt, 0) == SQLITE_BLOB);
                rows = 0;
            } else if (rc == SQLITE_DONE) {
                exhausted_ = true;
            }
            sqlite3_reset(stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) file_->fail("");
        }
    } catch (...) {
        exhausted_ = true;
        throw;
    }
    return rows == 0;
}

ResultReader::Position ResultReader::position() const {
    return {static_cast<int>(stage_), haveKey_, lastKey_, lastBlob_, lastSortKey_};
}

void ResultReader::resumeAt(const Position& position) {
    stage_ = static_cast<Stage>(position.stage);
    haveKey_ = position.haveKey;
    lastKey_ = position.lastKey;
    lastBlob_ = position.lastBlob;
    lastSortKey_ = position.lastSortKey;
    exhausted_ = false;
}

long long ResultReader::count() {
    if (search_) return search_->count();
    if (!plan_) return -1;
    sqlite3* db = file_->handle();
    // Kept per tab with every write: no row visited.
    const long long kept =
        tabcounts::rows(db, plan_->everything() ? tabcounts::kAll : plan_->tab());
    if (kept >= 0) return kept;
    const std::string from = "SELECT count(*) FROM " + quoted(TableFile::kTableName);
    if (plan_->everything()) {
        const long long all = scalar(db, from, -1);
        if (all < 0) file_->fail("");
        return all;
    }
    Statement tab;
    if (sqlite3_prepare_v2(db, (from + " WHERE " + tabCondition_).c_str(), -1, &tab.stmt,
                           nullptr) != SQLITE_OK)
        file_->fail("");
    bindTab(tab.stmt);
    if (sqlite3_step(tab.stmt) != SQLITE_ROW) file_->fail("");
    return sqlite3_column_int64(tab.stmt, 0);
}
