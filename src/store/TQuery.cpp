/*
 * Keeps an open query's rows, a cursor over them and one edit buffer, and notifies the attached
 * data sources. Open reads a first part of the rows or takes back those kept by Close; moving past
 * what was read pulls in more. Edit and Append fill buffer_, and Post makes it a Change that is
 * stored at once or, with cached updates, logged in changes_ until ApplyUpdates. A row names its
 * logged change by index, with -1 for none, so log and rows must change together.
 */
#include "store/TQuery.h"

#include <algorithm>
#include <limits>

#include "store/ChangeWriter.h"
#include "store/DbError.h"
#include "store/FieldWidth.h"
#include "store/SqlText.h"
#include "store/TDataSource.h"
#include "store/TUpdateSQL.h"
#include "store/TableFile.h"

namespace {

using Kind = ChangeWriter::Kind;

// Enough rows to fill a grid at once; the rest is read as it is scrolled to.
constexpr int kFirstRows = 100;
constexpr int kMoreRows = 1000;

// Closed queries whose rows are kept, oldest first. Kept rows hold memory and the table's
// connection: one query's are enough for the close and open that end every command.
constexpr size_t kRetainedQueries = 1;

// The list is never destroyed, so a query that goes away during program exit can still take itself
// out of it.
std::vector<TQuery*>& retainers() {
    static auto* queries = new std::vector<TQuery*>;
    return *queries;
}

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
    forgetRetained();
    // Clears the pointers back to this query directly, without notifying anyone.
    for (TDataSource* source : sources_) source->dataSet_ = nullptr;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
}

void TQuery::setDatabaseName(const std::string& name) {
    if (Active()) throw EDatabaseError(dbtext::kOpenDataset);
    // Kept rows came from the file of the old name.
    if (name != databaseName_) forgetRetained();
    databaseName_ = name;
}

void TQuery::setUpdateObject(TUpdateSQL* updateObject) {
    if (updateObject_ == updateObject) return;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
    // Query and update object belong to each other one to one: an object taken from another query
    // leaves that query with none.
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
    // Moved out first, because forgetRetained would destroy it. The kept rows are used at most
    // once, whether they fit or not.
    std::unique_ptr<Retained> kept = std::move(retained_);
    forgetRetained();
    if (kept && kept->sql == SQL && kept->rows.reusable(file)) {
        rows_ = std::move(kept->rows);
        fieldNames_ = std::move(kept->fieldNames);
        fieldWidths_ = std::move(kept->fieldWidths);
    } else {
        // Frees the old rows before the new ones are read, so that both are not in memory
        // together.
        kept.reset();
        // Filled in locals: if reading throws, the query stays closed and its members are
        // untouched.
        QueryRows rows;
        rows.open(file, sqltext::resolveTableName(SQL), SQL, kFirstRows);
        std::vector<int> widths;
        for (const std::string& name : rows.columnNames())
            widths.push_back(file->columnWidth(name));
        fieldNames_ = rows.columnNames();
        fieldWidths_ = std::move(widths);
        rows_ = std::move(rows);
    }
    file_ = std::move(file);
    changes_.clear();
    current_ = rows_.size() == 0 ? -1 : 0;
    state_ = TDataSetState::Browse;
    notifyDataSetChanged();
}

// Text still in the edit buffer and changes not yet applied are dropped, not stored.
void TQuery::Close() {
    if (!Active()) return;
    state_ = TDataSetState::Inactive;
    // Rows without unstored changes can be shown again while the table stays as it is.
    if (!UpdatesPending() && rows_.current())
        retain();
    else
        rows_.clear();
    changes_.clear();
    buffer_.clear();
    fieldNames_.clear();
    fieldWidths_.clear();
    modified_ = false;
    current_ = -1;
    file_.reset();
    notifyDataSetChanged();
}

void TQuery::Release() {
    Close();
    forgetRetained();
}

void TQuery::retain() {
    retained_ = std::make_unique<Retained>(
        Retained{std::move(rows_), std::move(fieldNames_), std::move(fieldWidths_), SQL});
    rows_ = QueryRows();
    // Close empties changes_, so an index left in a kept row would later point at some other
    // change.
    for (int i = 0; i < retained_->rows.size(); ++i) retained_->rows[i].change = -1;
    auto& queries = retainers();
    // Moves this query to the newest place. With a limit of one, closing A and then B frees A's
    // rows.
    std::erase(queries, this);
    queries.push_back(this);
    while (queries.size() > kRetainedQueries) {
        TQuery* oldest = queries.front();
        queries.erase(queries.begin());
        oldest->retained_.reset();
    }
}

void TQuery::forgetRetained() {
    std::erase(retainers(), this);
    retained_.reset();
}

// ---- moving ----

void TQuery::checkBrowseMode() {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    // Must come before the test of modified_: a control may only now write its typed text, which
    // sets the flag. A new row that nobody typed into is cancelled.
    for (TDataSource* s : std::vector(sources_)) s->notifyUpdateData();
    if (modified_)
        Post();
    else
        Cancel();
}

// Reads at least up to row, but in parts that grow with the list, so a long scroll needs few
// reads. With 5000 rows held, asking for row 5001 reads max(1000, 2, 2500) = 2500 more.
void TQuery::reach(int row) const {
    while (row >= rows_.size() && rows_.canReadMore())
        rows_.readMore(std::max({kMoreRows, row + 1 - rows_.size(), rows_.size() / 2}), current_);
}

void TQuery::readAll() {
    // One below the largest int, because reach computes row + 1.
    reach(std::numeric_limits<int>::max() - 1);
}

void TQuery::moveTo(int row) {
    checkActive();
    checkBrowseMode();
    // Comes after checkBrowseMode, which may post or cancel and so change the rows, and before
    // clamping, which needs to know the last row. With 3 rows in all, 7 lands on 2 and -1 on 0.
    reach(row);
    const int last = rows_.size() - 1;
    current_ = last < 0 ? -1 : std::clamp(row, 0, last);
    notifyRecordChanged();
}

void TQuery::First() {
    moveTo(0);
}
void TQuery::Last() {
    checkActive();
    checkBrowseMode();
    readAll();
    moveTo(rows_.size() - 1);
}
void TQuery::Next() {
    moveTo(current_ + 1);
}
void TQuery::Prior() {
    moveTo(current_ - 1);
}
void TQuery::MoveTo(int row) {
    // Asking for the current row still ends an edit, so the shortcut holds only in Browse.
    if (row == current_ && state_ == TDataSetState::Browse) return;
    moveTo(row);
}

bool TQuery::Eof() const {
    if (current_ < 0) return true;
    // A row being inserted counts as the last one, even when the table has unread rows.
    const bool more = state_ != TDataSetState::Insert && rows_.canReadMore();
    return current_ + 1 >= ShownRowCount() && !more;
}

bool TQuery::CanFetchMore() const {
    return Active() && rows_.canReadMore();
}

int TQuery::FetchMore() {
    if (!CanFetchMore()) return 0;
    return rows_.readMore(std::max(kMoreRows, rows_.size() / 2), current_);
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
    return rows_.size() + (state_ == TDataSetState::Insert ? 1 : 0);
}

// The view points into buffer_ or the rows, so it must not be kept across an edit or a move.
std::string_view TQuery::ShownText(int row, int field) const {
    if (field < 0 || field >= FieldCount() || row < 0) return {};
    // The row being inserted sits at rows_.size() with its text in buffer_; it must not set off a
    // read.
    if (row >= rows_.size() && row != current_) {
        try {
            reach(row);
        } catch (const EDatabaseError&) {
            // The rows read so far are all there is to show.
        }
    }
    if (row == current_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert))
        return buffer_[field];
    if (row >= rows_.size()) return {};
    return rows_.cell(rows_[row].record, field);
}

std::string TQuery::fieldText(int field) const {
    return std::string(ShownText(current_, field));
}

void TQuery::setFieldText(int field, const std::string& text) {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw EDatabaseError(dbtext::kNotEditing);
    // Text longer than the column's width is cut, so the field may hold less than was passed in.
    buffer_.at(field) = fieldwidth::cut(text, fieldWidths_.at(field));
    modified_ = true;
    notifyRecordChanged();
}

int TQuery::RecordCount() const {
    checkActive();
    return rows_.count();
}

// ---- editing ----

void TQuery::Append() {
    checkActive();
    checkBrowseMode();
    buffer_.assign(fieldNames_.size(), std::string());
    modified_ = false;
    state_ = TDataSetState::Insert;
    // The new row stands just after the rows read so far, without reading the rest: with 100 rows
    // read it is row 100 and ShownRowCount gives 101.
    current_ = rows_.size();
    notifyDataSetChanged();
}

void TQuery::Edit() {
    checkActive();
    if (state_ != TDataSetState::Browse) return;
    // Deleting may have emptied the list while the table still has unread rows, so one more read
    // is tried before the list counts as empty.
    reach(0);
    if (rows_.size() == 0) {
        Append();
        return;
    }
    // Every field is copied, since Post builds the whole record from the buffer, not just the
    // fields typed into.
    buffer_.clear();
    for (int field = 0; field < FieldCount(); ++field)
        buffer_.emplace_back(rows_.cell(rows_[current_].record, field));
    modified_ = false;
    state_ = TDataSetState::Edit;
    notifyDataSetChanged();
}

void TQuery::Cancel() {
    // The inserted row was one past the end: 100 goes back to 99, and an empty list gives -1.
    if (state_ == TDataSetState::Insert) current_ = std::min(current_, rows_.size() - 1);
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
    // Checked after the notice, as a control told to write its text may itself have ended the
    // edit.
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw EDatabaseError(dbtext::kNotEditing);

    const Record values = rows_.record(buffer_);
    if (state_ == TDataSetState::Insert) {
        Change change{Kind::Insert, values, nullptr};
        if (cachedUpdates_) {
            changes_.push_back(change);
            rows_.append({values, static_cast<int>(changes_.size()) - 1});
            current_ = rows_.size() - 1;
        } else {
            // Asked before storing, since this query's own write changes the table too. If store
            // throws, the state and the buffer stay as they were, and the typed text is not lost.
            const bool wasCurrent = rows_.current();
            store({&change});
            rows_.append({values});
            current_ = rows_.size() - 1;
            rows_.settle([&](const QueryRows::Slot& s) { return s.record == values; }, wasCurrent,
                         current_);
        }
    } else {
        QueryRows::Slot& row = rows_[current_];
        // A change not yet applied is rewritten in place and keeps its kind and old record.
        // Editing A to B and then to C leaves one change from A to C, and an edited new row is
        // still an insert.
        if (row.change >= 0 && !changes_[row.change].applied) {
            changes_[row.change].values = values;
            row.record = values;
        } else if (cachedUpdates_) {
            // Takes row.record as the old record, so it must run before the new values replace it
            // below.
            changes_.push_back(Change{Kind::Modify, values, row.record});
            row.change = static_cast<int>(changes_.size()) - 1;
            row.record = values;
        } else {
            const bool wasCurrent = rows_.current();
            Change change{Kind::Modify, values, row.record};
            store({&change});
            // The row may still name a change that was applied earlier; the new values do not
            // belong to that one.
            row.change = -1;
            row.record = values;
            rows_.settle([&](const QueryRows::Slot& s) { return s.record == values; }, wasCurrent,
                         current_);
        }
    }
    state_ = TDataSetState::Browse;
    buffer_.clear();
    modified_ = false;
    notifyDataSetChanged();
}

void TQuery::Delete() {
    checkActive();
    // The row exists only in the buffer, so there is nothing to delete from the list or the table.
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    reach(0);
    if (rows_.size() == 0) throw EDatabaseError(dbtext::kEmptyDataset);
    if (state_ == TDataSetState::Edit) Cancel();

    QueryRows::Slot& row = rows_[current_];
    bool wasCurrent = false;
    if (row.change >= 0 && !changes_[row.change].applied) {
        Change& change = changes_[row.change];
        // A new row that was never stored needs no statement at all. A pending edit becomes a
        // delete that keeps its old record, the one the table still holds.
        if (change.kind == Kind::Insert)
            change.dropped = true;
        else
            change.kind = Kind::Delete;
    } else if (cachedUpdates_) {
        changes_.push_back(Change{Kind::Delete, nullptr, row.record});
        row.change = static_cast<int>(changes_.size()) - 1;
    } else {
        wasCurrent = rows_.current();
        Change change{Kind::Delete, nullptr, row.record};
        store({&change});
    }
    // Only after storing, so a failed delete leaves the row in the list. The reference row must
    // not be used from here on.
    rows_.erase(current_);
    current_ = std::min(current_, rows_.size() - 1);
    if (!cachedUpdates_)
        rows_.settle([](const QueryRows::Slot&) { return false; }, wasCurrent, current_);
    notifyDataSetChanged();
}

// ---- applying ----

bool TQuery::UpdatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const Change& c) { return !c.applied && !c.dropped; });
}

void TQuery::ApplyUpdates() {
    if (!cachedUpdates_) throw EDatabaseError(dbtext::kNotCached);
    // Outside Browse the buffer is posted first, so that its values are part of this batch.
    if (state_ != TDataSetState::Browse) Post();
    std::vector<Change*> pending;
    // Marks the changes of this batch by their index in changes_, so that settle can tell their
    // rows from those applied in earlier batches.
    std::vector<bool> now(changes_.size());
    for (size_t i = 0; i < changes_.size(); ++i) {
        Change& c = changes_[i];
        if (c.applied || c.dropped) continue;
        pending.push_back(&c);
        now[i] = true;
    }
    if (pending.empty()) return;
    const bool wasCurrent = rows_.current();
    store(pending);
    // Set only once the whole batch is stored: if store throws, every change stays pending and can
    // be applied again.
    for (Change* c : pending) c->applied = true;
    // The list shows what running the query again would show, without running it.
    rows_.settle([&](const QueryRows::Slot& s) { return s.change >= 0 && now[s.change]; },
                 wasCurrent, current_);
    notifyDataSetChanged();
}

// Empties the log without storing anything, so it belongs after ApplyUpdates. The rows must lose
// their indexes too, or they would point into the next batch.
void TQuery::CommitUpdates() {
    if (!cachedUpdates_) throw EDatabaseError(dbtext::kNotCached);
    changes_.clear();
    for (int i = 0; i < rows_.size(); ++i) rows_[i].change = -1;
}

// Stores the changes in the order made, all or nothing: each statement must touch
// exactly one row, or the whole batch is rolled back.
void TQuery::store(std::vector<Change*> changes) {
    if (!updateObject_) throw EDatabaseError(dbtext::kNoUpdateObject);
    ChangeWriter writer(*file_, *updateObject_, fieldNames_, rows_);
    int done = 0;
    file_->writeTransaction([&] {
        for (const Change* change : changes) {
            writer.write(change->kind, change->values, change->old);
            // Called inside the transaction: changes reported as done can still be rolled back by
            // a later failure.
            if (OnApplyProgress) OnApplyProgress(++done, static_cast<int>(changes.size()));
        }
    });
}
