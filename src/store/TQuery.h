#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ChangeWriter.h"
#include "store/QueryRows.h"

class TableFile;
class TDataSource;
class TQuery;
class TUpdateSQL;

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// A field of a query's current row, reached by position or by name.
class TField {
  public:
    TField(TQuery& query, int index) : query_(&query), index_(index) {}
    int Index() const { return index_; }
    const std::string& FieldName() const;
    // Width in Shift-JIS bytes; 0 when the column has none.
    int Size() const;
    // The stored text of the current row; "" when empty.
    std::string AsString() const;
    // Needs edit or insert state; the text is cut to the column's width.
    void setAsString(const std::string& text);

  private:
    TQuery* query_;
    int index_;
};

// A live query over the account table: SQL whose result rows can be browsed, changed,
// inserted and deleted, with an optional cache that holds changes until ApplyUpdates.
class TQuery {
  public:
    explicit TQuery(std::string name = {});
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    const std::string& Name() const { return name_; }

    // The SQL text, run as it stands; its table file name resolves against DatabaseName.
    std::string SQL;

    const std::string& DatabaseName() const { return databaseName_; }
    void setDatabaseName(const std::string& name);  // only while closed

    TUpdateSQL* UpdateObject() const { return updateObject_; }
    // An update object serves one query: attaching it here detaches it from the last.
    void setUpdateObject(TUpdateSQL* updateObject);

    bool CachedUpdates() const { return cachedUpdates_; }
    void setCachedUpdates(bool on) { cachedUpdates_ = on; }

    bool Active() const { return state_ != TDataSetState::Inactive; }
    TDataSetState State() const { return state_; }
    // A field of the row being edited or inserted was written.
    bool Modified() const { return modified_; }

    void Open();
    void Close();
    // Closes the query, dropping cached changes, and lets go of the rows Close keeps for
    // reuse: afterwards the query holds nothing of its table file.
    void Release();

    void First();
    void Last();
    void Next();
    void Prior();
    // Makes a shown row current (a click in the grid).
    void MoveTo(int row);
    // Index of the current row among the shown rows; -1 when there is none.
    int RecNo() const { return current_; }
    bool Bof() const { return current_ <= 0; }
    bool Eof() const;

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    void ApplyUpdates();
    // Optional: told after each change ApplyUpdates has written, done of total, so that
    // a long write can show a sign of life.
    std::function<void(int done, int total)> OnApplyProgress;
    void CommitUpdates();
    // Changes waiting in the cache that ApplyUpdates has not yet stored.
    bool UpdatesPending() const;

    // Rows of the open result, not counting a row being inserted; counted without reading
    // them all. -1 when the engine fails.
    int RecordCount() const;

    int FieldCount() const { return static_cast<int>(fieldNames_.size()); }
    TField Fields(int index);
    TField FieldByName(const std::string& name);
    int FieldIndex(const std::string& name) const;  // -1 when absent
    const std::string& FieldName(int index) const { return fieldNames_.at(index); }
    int FieldSize(int index) const { return fieldWidths_.at(index); }

    // What a grid shows: the rows of the result read so far and a row being inserted, if
    // any. A row past them is read as it is asked for.
    int ShownRowCount() const;
    std::string_view ShownText(int row, int field) const;
    // Whether more rows of the result can be read, and reading some: how many came.
    bool CanFetchMore() const;
    int FetchMore();

    // Field text of the current row (used by TField).
    std::string fieldText(int field) const;
    void setFieldText(int field, const std::string& text);

  private:
    friend class TDataSource;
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

    void attachSource(TDataSource* source);
    void detachSource(TDataSource* source);
    void notifyDataSetChanged();
    void notifyRecordChanged();

    void checkActive() const;
    // Posts a modified row, cancels an untouched one.
    void checkBrowseMode();
    void moveTo(int row);
    // Reads rows until row is among them or there are no more.
    void reach(int row) const;
    void readAll();
    void store(std::vector<Change*> changes);
    void retain();
    void forgetRetained();

    std::string name_;
    std::string databaseName_;
    TUpdateSQL* updateObject_ = nullptr;
    bool cachedUpdates_ = false;

    TDataSetState state_ = TDataSetState::Inactive;
    std::shared_ptr<TableFile> file_;
    std::vector<std::string> fieldNames_;
    std::vector<int> fieldWidths_;
    mutable QueryRows rows_;  // read further as rows are asked for
    std::vector<Change> changes_;
    mutable int current_ = -1;  // moves down when rows are read in before it
    std::unique_ptr<Retained> retained_;
    std::vector<std::string> buffer_;  // the row being edited or inserted
    bool modified_ = false;

    std::vector<TDataSource*> sources_;
};
