#include "store/TQuery.h"

#include <sqlite3.h>

#include <algorithm>

#include "store/DbError.h"
#include "store/FieldWidth.h"
#include "store/SqlText.h"
#include "store/TDataSource.h"
#include "store/TUpdateSQL.h"
#include "store/TableFile.h"

namespace {

const std::string kEmpty;

std::string columnText(sqlite3_stmt* stmt, int col) {
    const auto* p = sqlite3_column_text(stmt, col);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt, col))
             : std::string();
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

// ---- TField ----

const std::string& TField::FieldName() const {
    return query_->FieldName(index_);
}
int TField::Size() const {
    return query_->FieldSize(index_);
}
std::string TField::AsString() const {
    return query_->fieldText(index_);
}
void TField::setAsString(const std::string& text) {
    query_->setFieldText(index_, text);
}

// ---- TQuery ----

TQuery::TQuery(std::string name) : name_(std::move(name)) {}

TQuery::~TQuery() {
    for (TDataSource* source : sources_) source->dataSet_ = nullptr;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
}

void TQuery::setDatabaseName(const std::string& name) {
    if (Active()) throw EDatabaseError(dbtext::kOpenDataset);
    databaseName_ = name;
}

void TQuery::setUpdateObject(TUpdateSQL* updateObject) {
    if (updateObject_ == updateObject) return;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
    if (updateObject && updateObject->dataSet_) updateObject->dataSet_->updateObject_ = nullptr;
    updateObject_ = updateObject;
    if (updateObject_) updateObject_->dataSet_ = this;
}

void TQuery::attachSource(TDataSource* source) {
    sources_.push_back(source);
}
void TQuery::detachSource(TDataSource* source) {
    std::erase(sources_, source);
}

void TQuery::notifyDataSetChanged() {
    for (TDataSource* s : std::vector(sources_)) s->notifyDataSetChanged();
}

void TQuery::notifyRecordChanged() {
    for (TDataSource* s : std::vector(sources_)) s->notifyRecordChanged();
}

void TQuery::checkActive() const {
    if (!Active()) throw EDatabaseError(dbtext::kClosedDataset);
}

// ---- open and close ----

void TQuery::Open() {
    if (Active()) return;
    auto file = TableFile::open(sqltext::tableFilePath(databaseName_));
    Statement select;
    const std::string sql = sqltext::resolveTableName(SQL);
    if (sqlite3_prepare_v2(file->handle(), sql.c_str(), -1, &select.stmt, nullptr) != SQLITE_OK)
        file->fail("");

    std::vector<std::string> names;
    std::vector<int> widths;
    const int columns = sqlite3_column_count(select.stmt);
    for (int c = 0; c < columns; ++c) {
        names.emplace_back(sqlite3_column_name(select.stmt, c));
        widths.push_back(file->columnWidth(names.back()));
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        Row row;
        row.values.reserve(columns);
        for (int c = 0; c < columns; ++c) row.values.push_back(columnText(select.stmt, c));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) file->fail("");

    file_ = std::move(file);
    fieldNames_ = std::move(names);
    fieldWidths_ = std::move(widths);
    rows_ = std::move(rows);
    changes_.clear();
    current_ = rows_.empty() ? -1 : 0;
    state_ = TDataSetState::Browse;
    notifyDataSetChanged();
}

void TQuery::Close() {
    if (!Active()) return;
    state_ = TDataSetState::Inactive;
    rows_.clear();
    rows_.shrink_to_fit();
    changes_.clear();
    buffer_.clear();
    fieldNames_.clear();
    fieldWidths_.clear();
    modified_ = false;
    current_ = -1;
    file_.reset();
    notifyDataSetChanged();
}

// ---- moving ----

void TQuery::checkBrowseMode() {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    for (TDataSource* s : std::vector(sources_)) s->notifyUpdateData();
    if (modified_)
        Post();
    else
        Cancel();
}

void TQuery::moveTo(int row) {
    checkActive();
    checkBrowseMode();
    const int last = static_cast<int>(rows_.size()) - 1;
    current_ = last < 0 ? -1 : std::clamp(row, 0, last);
    notifyRecordChanged();
}

void TQuery::First() {
    moveTo(0);
}
void TQuery::Last() {
    checkActive();
    moveTo(static_cast<int>(rows_.size()) - 1);
}
void TQuery::Next() {
    moveTo(current_ + 1);
}
void TQuery::Prior() {
    moveTo(current_ - 1);
}
void TQuery::MoveTo(int row) {
    if (row == current_ && state_ == TDataSetState::Browse) return;
    moveTo(row);
}

// ---- fields ----

int TQuery::FieldIndex(const std::string& name) const {
    const auto it = std::find(fieldNames_.begin(), fieldNames_.end(), name);
    return it == fieldNames_.end() ? -1 : static_cast<int>(it - fieldNames_.begin());
}

TField TQuery::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(dbtext::listIndexOutOfRange(index));
    return TField(*this, index);
}

TField TQuery::FieldByName(const std::string& name) {
    const int index = FieldIndex(name);
    if (index < 0) throw EDatabaseError(dbtext::format(dbtext::kUnknownField, name));
    return TField(*this, index);
}

int TQuery::ShownRowCount() const {
    return static_cast<int>(rows_.size()) + (state_ == TDataSetState::Insert ? 1 : 0);
}

const std::string& TQuery::ShownText(int row, int field) const {
    if (field < 0 || field >= FieldCount() || row < 0) return kEmpty;
    if (row == current_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert))
        return buffer_[field];
    if (row >= static_cast<int>(rows_.size())) return kEmpty;
    return rows_[row].values[field];
}

std::string TQuery::fieldText(int field) const {
    return ShownText(current_, field);
}

void TQuery::setFieldText(int field, const std::string& text) {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw EDatabaseError(dbtext::kNotEditing);
    buffer_.at(field) = fieldwidth::cut(text, fieldWidths_.at(field));
    modified_ = true;
    notifyRecordChanged();
}

int TQuery::RecordCount() const {
    checkActive();
    return static_cast<int>(rows_.size());
}

// ---- editing ----

void TQuery::Append() {
    checkActive();
    checkBrowseMode();
    buffer_.assign(fieldNames_.size(), std::string());
    modified_ = false;
    state_ = TDataSetState::Insert;
    current_ = static_cast<int>(rows_.size());
    notifyDataSetChanged();
}

void TQuery::Edit() {
    checkActive();
    if (state_ != TDataSetState::Browse) return;
    if (rows_.empty()) {
        Append();
        return;
    }
    buffer_ = rows_[current_].values;
    modified_ = false;
    state_ = TDataSetState::Edit;
    notifyDataSetChanged();
}

void TQuery::Cancel() {
    if (state_ == TDataSetState::Insert) {
        const int last = static_cast<int>(rows_.size()) - 1;
        current_ = std::min(current_, last);
    }
    if (state_ == TDataSetState::Insert || state_ == TDataSetState::Edit) {
        state_ = TDataSetState::Browse;
        buffer_.clear();
        modified_ = false;
        notifyDataSetChanged();
    }
}

void TQuery::Post() {
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert)
        for (TDataSource* s : std::vector(sources_)) s->notifyUpdateData();
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw EDatabaseError(dbtext::kNotEditing);

    if (state_ == TDataSetState::Insert) {
        Row row{buffer_, -1};
        cacheOrStore(Change{ChangeKind::Insert, buffer_, {}}, &row);
        rows_.push_back(std::move(row));
        current_ = static_cast<int>(rows_.size()) - 1;
    } else {
        Row& row = rows_[current_];
        if (row.change >= 0 && !changes_[row.change].applied) {
            changes_[row.change].values = buffer_;
        } else {
            row.change = -1;
            cacheOrStore(Change{ChangeKind::Modify, buffer_, row.values}, &row);
        }
        row.values = buffer_;
    }
    state_ = TDataSetState::Browse;
    buffer_.clear();
    modified_ = false;
    notifyDataSetChanged();
}

void TQuery::Delete() {
    checkActive();
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (rows_.empty()) throw EDatabaseError(dbtext::kEmptyDataset);
    if (state_ == TDataSetState::Edit) Cancel();

    Row& row = rows_[current_];
    if (row.change >= 0 && !changes_[row.change].applied) {
        Change& change = changes_[row.change];
        if (change.kind == ChangeKind::Insert)
            change.dropped = true;
        else
            change.kind = ChangeKind::Delete;
    } else {
        row.change = -1;
        cacheOrStore(Change{ChangeKind::Delete, {}, row.values}, &row);
    }
    rows_.erase(rows_.begin() + current_);
    current_ = std::min(current_, static_cast<int>(rows_.size()) - 1);
    notifyDataSetChanged();
}

// A change waits in the cache, or is stored at once while the cache is off.
void TQuery::cacheOrStore(Change change, Row* row) {
    if (cachedUpdates_) {
        changes_.push_back(std::move(change));
        row->change = static_cast<int>(changes_.size()) - 1;
        return;
    }
    store({&change});
}

// ---- applying ----

bool TQuery::UpdatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const Change& c) { return !c.applied && !c.dropped; });
}

void TQuery::ApplyUpdates() {
    if (!cachedUpdates_) throw EDatabaseError(dbtext::kNotCached);
    if (state_ != TDataSetState::Browse) Post();
    std::vector<Change*> pending;
    for (Change& c : changes_)
        if (!c.applied && !c.dropped) pending.push_back(&c);
    if (pending.empty()) return;
    store(pending);
    for (Change* c : pending) c->applied = true;
}

void TQuery::CommitUpdates() {
    if (!cachedUpdates_) throw EDatabaseError(dbtext::kNotCached);
    changes_.clear();
    for (Row& row : rows_) row.change = -1;
}

const std::string& TQuery::statementFor(ChangeKind kind) const {
    switch (kind) {
        case ChangeKind::Insert:
            return updateObject_->InsertSQL;
        case ChangeKind::Modify:
            return updateObject_->ModifySQL;
        case ChangeKind::Delete:
            return updateObject_->DeleteSQL;
    }
    return updateObject_->InsertSQL;
}

// Stores the changes in the order made, all or nothing: each statement must touch
// exactly one row, or the whole batch is rolled back.
void TQuery::store(std::vector<Change*> changes) {
    if (!updateObject_) throw EDatabaseError(dbtext::kNoUpdateObject);
    sqlite3* db = file_->handle();
    Statement prepared[3];
    int done = 0;
    file_->writeTransaction([&] {
        for (const Change* change : changes) {
            Statement& s = prepared[static_cast<int>(change->kind)];
            if (!s.stmt) {
                const std::string sql = sqltext::resolveTableName(statementFor(change->kind));
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
                    file_->fail("");
            } else {
                sqlite3_reset(s.stmt);
                sqlite3_clear_bindings(s.stmt);
            }
            const int params = sqlite3_bind_parameter_count(s.stmt);
            for (int p = 1; p <= params; ++p) {
                const char* raw = sqlite3_bind_parameter_name(s.stmt, p);
                std::string name = raw ? raw + 1 : "";
                const bool old = name.rfind("OLD_", 0) == 0;
                if (old) name.erase(0, 4);
                const int field = FieldIndex(name);
                if (field < 0) throw EDatabaseError(dbtext::format(dbtext::kUnknownField, name));
                // A deletion has only the values as read, an insertion only the new ones.
                const bool useOld = change->values.empty() || (old && !change->old.empty());
                const std::string& text = (useOld ? change->old : change->values)[field];
                sqlite3_bind_text(s.stmt, p, text.data(), static_cast<int>(text.size()),
                                  SQLITE_STATIC);
            }
            if (sqlite3_step(s.stmt) != SQLITE_DONE) file_->fail("");
            const int touched = sqlite3_changes(db);
            if (touched == 0) throw EDatabaseError(dbtext::kRowNotFound);
            if (touched > 1) throw EDatabaseError(dbtext::kRowNotUnique);
            if (OnApplyProgress) OnApplyProgress(++done, static_cast<int>(changes.size()));
        }
    });
}
