#include "store/OpenTable.h"

#include <unistd.h>

#include <stdexcept>

#include "container/FileHandle.h"
#include "container/TableFileError.h"

OpenTable::OpenTable(std::string path)
    : path_(std::move(path)), backups_(std::make_shared<AutomaticBackups>()) {}

void OpenTable::useBackups(std::shared_ptr<AutomaticBackups> backups) {
    backups_ = std::move(backups);
    if (table_) table_->useBackups(backups_);
}

std::string OpenTable::restore(const TableFile& backup) {
    claim();
    if (table_ && table_->readOnly()) throw TableFileReadOnly(path_);
    // A table file that is gone has nothing to keep, and a plain one of an earlier version
    // must not be copied in the clear; anything else there is kept as it is (a damaged
    // one too), or the restore is refused.
    const TableFile::Kind now = probe();
    if (now == TableFile::Kind::Plain) throw PlainTableFile(path_);
    std::string kept;
    if (now != TableFile::Kind::Missing)
        kept = backups_->keepNow(path_, FileHandle::openToRead(path_));
    std::shared_ptr<TableFile> restored;
    try {
        restored = TableFile::restoreBackup(path_, backup);
    } catch (...) {
        // Nothing was replaced: the folder goes back to what it was.
        if (!kept.empty()) ::unlink(kept.c_str());
        throw;
    }
    // Its bytes are a backup's already: no second copy before its first save.
    restored->useBackups(backups_);
    table_ = std::move(restored);
    return kept;
}

OpenTable::~OpenTable() {
    release();
}

void OpenTable::claim() {
    if (!inUse_) inUse_ = InUseFile::take(path_);
}

void OpenTable::unlockWith(
    std::string_view password,
    const std::function<std::shared_ptr<TableFile>(const std::string&, std::string_view)>& open) {
    if (isOpen()) {
        if (!table_->passwordFits(password)) throw WrongPassword(path_);
        return;
    }
    claim();
    table_ = open(path_, password);
    table_->useBackups(backups_);
}

void OpenTable::unlock(std::string_view password, TableFile::Residence residence) {
    unlockWith(password, [residence](const std::string& path, std::string_view given) {
        return TableFile::unlock(path, given, residence);
    });
}

void OpenTable::unlockToRead(std::string_view password) {
    unlockWith(password, &TableFile::unlockToRead);
}

void OpenTable::create(std::string_view password, const KdfParams& params) {
    claim();
    table_ = TableFile::createEncrypted(path_, password, params);
    table_->useBackups(backups_);
}

void OpenTable::convertPlain(std::string_view password, const KdfParams& params) {
    claim();
    table_ = TableFile::convertPlain(path_, password, params);
    table_->useBackups(backups_);
}

void OpenTable::create(ContainerKey key) {
    claim();
    table_ = TableFile::createEncrypted(path_, std::move(key));
    table_->useBackups(backups_);
}

void OpenTable::convertPlain(ContainerKey key) {
    claim();
    table_ = TableFile::convertPlain(path_, std::move(key));
    table_->useBackups(backups_);
}

void OpenTable::adopt(std::shared_ptr<TableFile> table) {
    if (!table || table->path() != path_)
        throw std::invalid_argument("the table adopted is not of " + path_);
    claim();
    table_ = std::move(table);
    table_->useBackups(backups_);
}

std::shared_ptr<TableFile> OpenTable::table() const {
    if (isOpen()) return table_;
    if (isLost()) throw TableNotOpen(path_);
    switch (probe()) {
        case TableFile::Kind::Missing:
            throw TableFileMissing(path_);
        case TableFile::Kind::Plain:
            throw PlainTableFile(path_);
        case TableFile::Kind::Other:
            throw NotATableFile(path_);
        case TableFile::Kind::Encrypted:
            break;
    }
    throw TableNotOpen(path_);
}

void OpenTable::close() {
    table_.reset();
}

void OpenTable::release() {
    // The table goes before the in-use file: no other program may open the file while
    // this one could still save it.
    table_.reset();
    inUse_.reset();
}
