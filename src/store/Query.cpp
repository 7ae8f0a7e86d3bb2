/*
 * Runs one SQL statement and lets its rows be browsed and changed in four states. Opening reads a
 * first portion of rows, or takes back those kept at the last close, and moving past them reads
 * more. Typed text gathers in buffer_; post turns it into a record that is stored at once or, with
 * cached updates, queued in changes_ until applyUpdates. Both ways end in store, which writes a
 * single transaction. A row's change number is an index into changes_, so the two must be reset
 * together.
 */
#include "store/Query.h"

#include <algorithm>
#include <limits>

#include "store/ChangeWriter.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/FieldWidth.h"
#include "store/KeptRowsCache.h"
#include "store/OpenTable.h"
#include "store/SqlText.h"
#include "store/TableFile.h"
#include "store/UpdateStatements.h"

namespace {

using Kind = ChangeWriter::Kind;

// Enough rows to fill a grid at once; the rest is read as it is scrolled to.
constexpr int kFirstRows = 100;
// The least that reach asks for, so that stepping down the rows does not go to the file for each
// one.
constexpr int kMoreRows = 1000;

}  // namespace

// ---- Query ----

Query::Query(std::string name, KeptRowsCache* keptRows)
    : name_(std::move(name)), keptRows_(keptRows) {}

// Sources and the update object are not owned and point back here, so their pointers are cleared
// before this query is gone.
Query::~Query() {
    forgetRetained();
    for (DataSource* source : sources_) source->dataSet_ = nullptr;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
}

void Query::setTable(const OpenTable* table) {
    if (active()) throw DatabaseError(dbtext::kOpenDataset);
    // Kept rows belong to the old table; setting the same table again leaves them usable.
    if (table != table_) forgetRetained();
    table_ = table;
}

std::string Query::databaseName() const {
    return table_ ? table_->path() : std::string();
}

// The link runs both ways. The old object is let go first, then the new object's former query, and
// then the two are joined; nullptr just detaches.
void Query::setUpdateObject(UpdateStatements* updateObject) {
    if (updateObject_ == updateObject) return;
    if (updateObject_) updateObject_->dataSet_ = nullptr;
    if (updateObject && updateObject->dataSet_) updateObject->dataSet_->updateObject_ = nullptr;
    updateObject_ = updateObject;
    if (updateObject_) updateObject_->dataSet_ = this;
}

void Query::attachSource(DataSource* source) {
    sources_.push_back(source);
}
void Query::detachSource(DataSource* source) {
    std::erase(sources_, source);
}

void Query::notifyDataSetChanged() {
    // Goes over a copy, since a source that attaches or detaches during the call would invalidate
    // iterators into sources_.
    for (DataSource* s : std::vector(sources_)) s->notifyDataSetChanged();
}

void Query::notifyRecordChanged() {
    for (DataSource* s : std::vector(sources_)) s->notifyRecordChanged();
}

void Query::checkActive() const {
    if (!active()) throw DatabaseError(dbtext::kClosedDataset);
}

// ---- open and close ----

void Query::open() {
    if (active()) return;
    if (!table_) throw DatabaseError(dbtext::kNoTable);
    auto file = table_->table();
    // Moved out first, so that forgetRetained takes this query off the cache's books without
    // destroying the rows about to be checked.
    std::unique_ptr<Retained> kept = std::move(retained_);
    forgetRetained();
    if (kept && kept->sql == sql && kept->rows.reusable(file)) {
        rows_ = std::move(kept->rows);
        fieldNames_ = std::move(kept->fieldNames);
        fieldWidths_ = std::move(kept->fieldWidths);
    } else {
        // Frees the stale rows before the new ones are read, so that both are not held at once.
        kept.reset();
        // Built in locals: if reading throws, the query stays closed and its members are
        // untouched.
        QueryRows rows;
        rows.open(file, sqltext::resolveTableName(sql), sql, kFirstRows);
        std::vector<int> widths;
        for (const std::string& name : rows.columnNames())
            widths.push_back(file->columnWidth(name));
        // Copied before rows is moved away below.
        fieldNames_ = rows.columnNames();
        fieldWidths_ = std::move(widths);
        rows_ = std::move(rows);
    }
    file_ = std::move(file);
    changes_.clear();
    current_ = rows_.size() == 0 ? -1 : 0;
    state_ = DataSetState::Browse;
    notifyDataSetChanged();
}

// An edit in progress is dropped, not posted, and cached changes not yet applied are lost.
void Query::close() {
    if (!active()) return;
    state_ = DataSetState::Inactive;
    // Rows without unstored changes can be shown again while the table stays as it is.
    if (!updatesPending() && rows_.current())
        retain();
    else
        rows_.clear();
    // Cleared after updatesPending has read it above.
    changes_.clear();
    buffer_.clear();
    fieldNames_.clear();
    fieldWidths_.clear();
    modified_ = false;
    current_ = -1;
    file_.reset();
    notifyDataSetChanged();
}

void Query::release() {
    close();
    forgetRetained();
}

void Query::retain() {
    if (!keptRows_) {
        rows_.clear();
        return;
    }
    // The SQL is copied along because sql is public and may be changed before the next open, which
    // compares the two.
    retained_ = std::make_unique<Retained>(
        Retained{std::move(rows_), std::move(fieldNames_), std::move(fieldWidths_), sql});
    rows_ = QueryRows();
    // The rows' change numbers would otherwise point into changes_, which close empties next.
    retained_->rows.forgetChanges();
    keptRows_->kept(this);
}

void Query::forgetRetained() {
    if (keptRows_) keptRows_->forgotten(this);
    retained_.reset();
}

// ---- moving ----

void Query::checkBrowseMode() {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    // Asked before modified_ is read: a source handing in its text through setFieldText sets that
    // flag, and the row must then be posted, not cancelled.
    for (DataSource* s : std::vector(sources_)) s->notifyUpdateData();
    if (modified_)
        post();
    else
        cancel();
}

// No further than asked: the rows hold a few parts only, and a part read ahead of the row
// wanted would push out the one that holds it.
void Query::reach(int row) const {
    // With 100 rows read, row 250 asks for max(1000, 151) = 1000 more, and row 5000 for max(1000,
    // 4901) = 4901.
    while (row >= rows_.size() && rows_.canReadMore())
        rows_.readMore(std::max(kMoreRows, row + 1 - rows_.size()), current_);
}

void Query::readAll() {
    // One below the largest int, because reach computes row + 1, which would overflow.
    reach(std::numeric_limits<int>::max() - 1);
}

void Query::goTo(int row) {
    checkActive();
    checkBrowseMode();
    reach(row);
    const int last = rows_.size() - 1;
    // With 40 rows, 40 becomes 39 and -1 becomes 0, so next and prior stop at the ends; an empty
    // result gives -1.
    current_ = last < 0 ? -1 : std::clamp(row, 0, last);
    notifyRecordChanged();
}

void Query::first() {
    goTo(0);
}
void Query::last() {
    checkActive();
    checkBrowseMode();
    // The size is taken after posting and reading, as both can change it.
    readAll();
    goTo(rows_.size() - 1);
}
void Query::next() {
    goTo(current_ + 1);
}
void Query::prior() {
    goTo(current_ - 1);
}
void Query::moveTo(int row) {
    // A click on the row being edited still goes on to goTo, which posts or cancels it.
    if (row == current_ && state_ == DataSetState::Browse) return;
    goTo(row);
}

bool Query::eof() const {
    if (current_ < 0) return true;
    // A row being inserted counts as the last one, even when more rows wait unread.
    const bool more = state_ != DataSetState::Insert && rows_.canReadMore();
    return current_ + 1 >= shownRowCount() && !more;
}

bool Query::canFetchMore() const {
    return active() && rows_.canReadMore();
}

int Query::fetchMore() {
    if (!canFetchMore()) return 0;
    return rows_.readMore(kMoreRows, current_);
}

// ---- fields ----

int Query::fieldIndex(const std::string& name) const {
    // Letter case counts; of two columns with the same name the first is found.
    const auto it = std::find(fieldNames_.begin(), fieldNames_.end(), name);
    return it == fieldNames_.end() ? -1 : static_cast<int>(it - fieldNames_.begin());
}

Field Query::field(int index) {
    if (index < 0 || index >= fieldCount()) throw DatabaseError(dbtext::listIndexOutOfRange(index));
    return Field(*this, index);
}

Field Query::fieldByName(const std::string& name) {
    const int index = fieldIndex(name);
    if (index < 0) throw DatabaseError(dbtext::format(dbtext::kUnknownField, name));
    return Field(*this, index);
}

int Query::shownRowCount() const {
    return rows_.size() + (state_ == DataSetState::Insert ? 1 : 0);
}

std::string_view Query::shownText(int row, int field) const {
    if (field < 0 || field >= fieldCount() || row < 0) return {};
    // During an insert the current row lies just past the rows read; it comes from buffer_ and
    // must not set off a read.
    if (row >= rows_.size() && row != current_) {
        try {
            reach(row);
        } catch (const DatabaseError&) {
            // The rows read so far are all there is to show.
        }
    }
    if (row == current_ && (state_ == DataSetState::Edit || state_ == DataSetState::Insert))
        return buffer_[field];
    if (row >= rows_.size()) return {};
    try {
        return rows_.cell(rows_[row].record, field);
    } catch (const DatabaseError&) {
        return {};  // a dropped part could not be read again
    }
}

std::string Query::fieldText(int field) const {
    return std::string(shownText(current_, field));
}

void Query::setFieldText(int field, const std::string& text) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw DatabaseError(dbtext::kNotEditing);
    // at() throws std::out_of_range for a wrong index, where shownText gives empty text.
    buffer_.at(field) = fieldwidth::cut(text, fieldWidths_.at(field));
    // Set even when the text is the same as before, so the row will be posted.
    modified_ = true;
    notifyRecordChanged();
}

int Query::recordCount() const {
    checkActive();
    return rows_.count();
}

// ---- editing ----

void Query::append() {
    checkActive();
    checkBrowseMode();
    buffer_.assign(fieldNames_.size(), std::string());
    modified_ = false;
    state_ = DataSetState::Insert;
    // One past the rows read so far, where shownRowCount counts the new row.
    current_ = rows_.size();
    notifyDataSetChanged();
}

void Query::edit() {
    checkActive();
    if (state_ != DataSetState::Browse) return;
    reach(0);
    // With no row to edit, a new one is begun and the state becomes Insert.
    if (rows_.size() == 0) {
        append();
        return;
    }
    buffer_.clear();
    for (int field = 0; field < fieldCount(); ++field)
        buffer_.emplace_back(rows_.cell(rows_[current_].record, field));
    modified_ = false;
    state_ = DataSetState::Edit;
    notifyDataSetChanged();
}

void Query::cancel() {
    // From 40 rows the cursor goes from 40 back to 39; from none, to -1.
    if (state_ == DataSetState::Insert) current_ = std::min(current_, rows_.size() - 1);
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) {
        state_ = DataSetState::Browse;
        buffer_.clear();
        modified_ = false;
        notifyDataSetChanged();
    }
}

void Query::post() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        for (DataSource* s : std::vector(sources_)) s->notifyUpdateData();
    // Checked after the sources were told, since one of them may have ended the edit.
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw DatabaseError(dbtext::kNotEditing);

    const Record values = rows_.record(buffer_);
    if (state_ == DataSetState::Insert) {
        Change change{Kind::Insert, values, nullptr};
        if (cachedUpdates_) {
            changes_.push_back(change);
            rows_.append({values, static_cast<int>(changes_.size()) - 1});
            current_ = rows_.size() - 1;
        } else {
            // Asked before the write, which itself changes the table the rows were read from.
            const bool wasCurrent = rows_.current();
            // If this throws, the rows, state and buffer are unchanged, so the post can be tried
            // again.
            store({&change});
            rows_.append({values});
            current_ = rows_.size() - 1;
            rows_.settle([&](const QueryRows::Slot& s) { return s.record == values; }, wasCurrent,
                         current_);
        }
    } else {
        QueryRows::Slot& row = rows_[current_];
        // A waiting change takes the new values and keeps its kind and old record: A to B, then B
        // to C, is stored once as A to C.
        if (row.change >= 0 && !changes_[row.change].applied) {
            changes_[row.change].values = values;
            row.record = values;
        } else if (cachedUpdates_) {
            // The old record is taken before the row gets its new one.
            changes_.push_back(Change{Kind::Modify, values, row.record});
            row.change = static_cast<int>(changes_.size()) - 1;
            row.record = values;
        } else {
            const bool wasCurrent = rows_.current();
            Change change{Kind::Modify, values, row.record};
            store({&change});
            row.change = -1;
            row.record = values;
            rows_.settle([&](const QueryRows::Slot& s) { return s.record == values; }, wasCurrent,
                         current_);
        }
    }
    state_ = DataSetState::Browse;
    buffer_.clear();
    modified_ = false;
    notifyDataSetChanged();
}

void Query::deleteRecord() {
    checkActive();
    // A row being inserted is in neither rows_ nor changes_, so cancelling is enough.
    if (state_ == DataSetState::Insert) {
        cancel();
        return;
    }
    reach(0);
    if (rows_.size() == 0) throw DatabaseError(dbtext::kEmptyDataset);
    if (state_ == DataSetState::Edit) cancel();

    QueryRows::Slot& row = rows_[current_];
    bool wasCurrent = false;
    if (row.change >= 0 && !changes_[row.change].applied) {
        Change& change = changes_[row.change];
        // The file has no such row yet, so nothing is to be written. The entry is marked, not
        // erased, because erasing would shift the numbers other rows hold.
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
    // Comes after the write, so a failed deletion leaves the row shown. The cursor then stands on
    // the following row, or on the new last one.
    rows_.erase(current_);
    current_ = std::min(current_, rows_.size() - 1);
    if (!cachedUpdates_)
        rows_.settle([](const QueryRows::Slot&) { return false; }, wasCurrent, current_);
    notifyDataSetChanged();
}

// ---- applying ----

bool Query::updatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const Change& c) { return !c.applied && !c.dropped; });
}

void Query::applyUpdates() {
    if (!cachedUpdates_) throw DatabaseError(dbtext::kNotCached);
    // Posts even an untouched edit; on a closed query post throws.
    if (state_ != DataSetState::Browse) post();
    std::vector<Change*> pending;
    // Marks the changes of this run, so that settle can tell them from ones applied earlier.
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
    // Reached once the whole batch is stored; after a failure all of it stays pending.
    for (Change* c : pending) c->applied = true;
    // The list shows what running the query again would show, without running it.
    rows_.settle([&](const QueryRows::Slot& s) { return s.change >= 0 && now[s.change]; },
                 wasCurrent, current_);
    notifyDataSetChanged();
}

// Writes nothing: changes not yet applied are forgotten too, so applyUpdates must come first.
void Query::commitUpdates() {
    if (!cachedUpdates_) throw DatabaseError(dbtext::kNotCached);
    changes_.clear();
    rows_.forgetChanges();
}

// Stores the changes in the order made, all or nothing: each statement must touch
// exactly one row, or the whole batch is rolled back.
void Query::store(std::vector<Change*> changes) {
    if (!updateObject_) throw DatabaseError(dbtext::kNoUpdateObject);
    ChangeWriter writer(*file_, *updateObject_, fieldNames_);
    const auto cells = [this](Record record) -> ChangeWriter::Values {
        // A missing side, such as the old row of an insertion, is passed on as null.
        if (!record) return nullptr;
        return [this, record](int field) { return rows_.cell(record, field); };
    };
    int done = 0;
    file_->writeTransaction([&] {
        for (const Change* change : changes) {
            writer.write(change->kind, cells(change->values), cells(change->old));
            // Called inside the open transaction, so a reported change can still be rolled back.
            // Uncached posts and deletions report too, as 1 of 1.
            if (onApplyProgress) onApplyProgress(++done, static_cast<int>(changes.size()));
        }
    });
}
