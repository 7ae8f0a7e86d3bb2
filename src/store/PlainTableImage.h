#pragma once

#include <sqlite3.h>

#include <string>

// A plain table file as earlier versions wrote it, read as one image for the encrypted
// file that replaces it.
namespace plaintableimage {

// The whole database at path in engine memory (sqlite3_malloc), marked as a database
// without a write-ahead log so that it can live in memory. Throws TableFileUnreadable.
unsigned char* read(const std::string& path, sqlite3_int64& size);

// Removes the journals the earlier version may have left beside path: they hold rows in
// the clear.
void removeJournals(const std::string& path);

}  // namespace plaintableimage
