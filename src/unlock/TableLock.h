#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps other programs from opening the same table file while this one has it open:
// each would save its own table over the other's. The lock is a file beside the table;
// one left behind by a program that crashed is taken over.
class TableLock {
  public:
    // Takes the lock of the table file at tablePath. Throws DatabaseError
    // "テーブルファイル %s は別のプログラムで使用中です" when a running program holds it.
    static std::unique_ptr<TableLock> take(const QString& tablePath);

    explicit TableLock(const QString& tablePath);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    static QString lockPathOf(const QString& tablePath);

  private:
    QString tablePath_;
    QLockFile file_;
};
