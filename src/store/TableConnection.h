#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

class SealedPageReader;
class TableImageFile;

// The engine's connections on a table's image, with the functions its indexes, its search
// and its kept tables need registered on each.
namespace tableconnection {

// A connection on a database held in memory, taking over image (sqlite3_malloc memory,
// may be null for an empty database). Temporary tables and sorts stay in memory too.
// Throws DatabaseError naming path.
sqlite3* inMemory(const std::string& path, unsigned char* image, sqlite3_int64 size);

// A read-only connection that reads the image of file where it lies, a page at a time
// (sealedimagevfs), when that reads exactly as the table decrypted whole and brought in
// step would: the file's version is read in part, its last write was this program's under
// today's rules (instepstamp), and its order indexes and tab counts are as this version
// keeps them. nullptr otherwise: the table must be decrypted whole. Throws the reader's
// error (DamagedTableFile, TableFileUnreadable) when a block read on the way fails.
sqlite3* inPlace(const TableImageFile& file);
// The same on the image reader gives.
sqlite3* inPlace(std::shared_ptr<const SealedPageReader> reader);

// A connection that reads the image reader gives (of the table file at path) where it
// lies and holds only what is written to it in memory until the table is saved
// (PagedImage): for a table too large to be held whole. Throws DatabaseError naming path.
sqlite3* paged(const std::string& path, std::shared_ptr<const SealedPageReader> reader);

}  // namespace tableconnection
