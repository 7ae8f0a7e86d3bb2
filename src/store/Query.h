#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ChangeWriter.h"
#include "store/Field.h"
#include "store/QueryRows.h"

class DataSource;
class KeptRowsCache;
class OpenTable;
class TableFile;
class Query;
class UpdateStatements;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A live query over the account table: SQL whose result rows can be browsed, changed,
// inserted and deleted, with an optional cache that holds changes until applyUpdates.
class Query {
  public:
    // keptRows, when given, lets a closed query keep its rows to show them again.
    explicit Query(std::string name = {}, KeptRowsCache* keptRows = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& name() const { return name_; }

    // The SQL text, run as it stands; the table file it names is the query's table.
    std::string sql;

    // The open table the query reads and writes; set only while closed.
    const OpenTable* table() const { return table_; }
    void setTable(const OpenTable* table);
    // The path of the table's file; empty when there is none.
    std::string databaseName() const;

    UpdateStatements* updateObject() const { return updateObject_; }
    // An update object serves one query: attaching it here detaches it from the last.
    void setUpdateObject(UpdateStatements* updateObject);

    bool cachedUpdates() const { return cachedUpdates_; }
    void setCachedUpdates(bool on) { cachedUpdates_ = on; }

    bool active() const { return state_ != DataSetState::Inactive; }
    DataSetState state() const { return state_; }
    // A field of the row being edited or inserted was written.
    bool modified() const { return modified_; }

    void open();
    void close();
    // Closes the query, dropping cached changes, and lets go of the rows Close keeps for
    // reuse: afterwards the query holds nothing of its table file.
    void release();

    void first();
    void last();
    void next();
    void prior();
    // Makes a shown row current (a click in the grid).
    void moveTo(int row);
    // Index of the current row among the shown rows; -1 when there is none.
    int recNo() const { return current_; }
    bool bof() const { return current_ <= 0; }
    bool eof() const;

    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();

    void applyUpdates();
    // Optional: told after each change applyUpdates has written, done of total, so that
    // a long write can show a sign of life.
    std::function<void(int done, int total)> onApplyProgress;
    void commitUpdates();
    // Changes waiting in the cache that applyUpdates has not yet stored.
    bool updatesPending() const;

    // Rows of the open result, not counting a row being inserted; counted without reading
    // them all. -1 when the engine fails.
    int recordCount() const;

    int fieldCount() const { return static_cast<int>(fieldNames_.size()); }
    Field field(int index);
    Field fieldByName(const std::string& name);
    int fieldIndex(const std::string& name) const;  // -1 when absent
    const std::string& fieldName(int index) const { return fieldNames_.at(index); }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    int fieldSize(int index) const { return fieldWidths_.at(index); }

    // What a grid shows: the rows of the result read so far and a row being inserted, if
    // any. A row past them is read as it is asked for.
    int shownRowCount() const;
    std::string_view shownText(int row, int field) const;
    // Parts of the rows read that are in memory now (QueryRows keeps a few).
    int heldRowParts() const { return rows_.heldParts(); }
    // Whether more rows of the result can be read, and reading some: how many came.
    bool canFetchMore() const;
    int fetchMore();

    // Field text of the current row (used by Field).
    std::string fieldText(int field) const;
    void setFieldText(int field, const std::string& text);

  private:
    friend class DataSource;
    friend class KeptRowsCache;
    using Record = RowBlock::Record;
    struct Change {
        ChangeWriter::Kind kind;
        Record values;  // as it is to be stored; nullptr for a deletion
        Record old;     // as it was read; nullptr for an insertion
        bool applied = false;
        bool dropped = false;
    };
    // A closed query's rows, kept to be shown again by the next Open when nothing has
    // written the table since.
    struct Retained {
        QueryRows rows;
        std::vector<std::string> fieldNames;
        std::vector<int> fieldWidths;
        std::string sql;
    };

    void attachSource(DataSource* source);
    void detachSource(DataSource* source);
    void notifyDataSetChanged();
    void notifyRecordChanged();

    void checkActive() const;
    // Posts a modified row, cancels an untouched one.
    void checkBrowseMode();
    void goTo(int row);
    // Reads rows until row is among them or there are no more.
    void reach(int row) const;
    void readAll();
    void store(std::vector<Change*> changes);
    void retain();
    void forgetRetained();

    std::string name_;
    const OpenTable* table_ = nullptr;
    KeptRowsCache* keptRows_ = nullptr;
    UpdateStatements* updateObject_ = nullptr;
    bool cachedUpdates_ = false;

    DataSetState state_ = DataSetState::Inactive;
    std::shared_ptr<TableFile> file_;
    std::vector<std::string> fieldNames_;
    std::vector<int> fieldWidths_;
    mutable QueryRows rows_;  // read further as rows are asked for
    std::vector<Change> changes_;
    mutable int current_ = -1;  // moves down when rows are read in before it
    std::unique_ptr<Retained> retained_;
    std::vector<std::string> buffer_;  // the row being edited or inserted
    bool modified_ = false;

    std::vector<DataSource*> sources_;
};
