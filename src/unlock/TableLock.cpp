#include "unlock/TableLock.h"

#include "store/DbError.h"

namespace {
constexpr const char* kInUse = "テーブルファイル %s は別のプログラムで使用中です";
}

QString TableLock::lockPathOf(const QString& tablePath) {
    return tablePath + QStringLiteral(".lock");
}

TableLock::TableLock(const QString& tablePath)
    : tablePath_(tablePath), file_(lockPathOf(tablePath)) {
    // A program keeps its table open for hours: only a lock whose program has ended is
    // stale, never one that is merely old.
    file_.setStaleLockTime(0);
}

TableLock::~TableLock() {
    file_.unlock();
}

std::unique_ptr<TableLock> TableLock::take(const QString& tablePath) {
    auto lock = std::make_unique<TableLock>(tablePath);
    if (!lock->file_.tryLock(0)) {
        if (lock->file_.error() == QLockFile::LockFailedError)
            throw DatabaseError(dbtext::format(kInUse, tablePath.toStdString()));
        throw DatabaseError(dbtext::format(kInUse, tablePath.toStdString()) + " (" +
                            lockPathOf(tablePath).toStdString() + " を作成できません)");
    }
    return lock;
}
