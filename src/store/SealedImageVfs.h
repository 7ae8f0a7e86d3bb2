#pragma once

#include <sqlite3.h>

#include <exception>
#include <memory>

class PagedImage;
class SealedPageReader;

// The engine reading a table's image where it lies, in its sealed file: each read it makes
// is decrypted and verified through a SealedPageReader, so that a lookup opens the few
// blocks it touches instead of the whole file. A connection from open is read-only: the
// engine is told the file never changes (no journal, no locks) and every write is refused.
// One from openWritable writes into a PagedImage, in memory, until the table is saved.
//
// A block that does not verify fails the engine's read (SQLITE_IOERR_READ) with nothing
// of it handed over; the reader's error is kept for the connection to rethrow
// (readFailure), so that the user is told of a damaged file rather than of an engine
// error.
namespace sealedimagevfs {

// The name the VFS is registered under (once, on first use).
constexpr const char* kName = "vantry-sealed";

// A read-only connection on the image reader gives, its temporary tables and sorts in
// memory. The engine reads nothing before the first statement. Throws DatabaseError when
// the engine refuses to open it or its allocator is not the wiping one.
sqlite3* open(std::shared_ptr<const SealedPageReader> reader);

// A connection that reads and writes image (the file at path): the engine's journal and
// its temporary tables and sorts are kept in memory, so nothing but the sealed file is
// ever on the disk. Throws as open.
sqlite3* openWritable(const std::string& path, std::shared_ptr<PagedImage> image);

// The image db's main database reads and writes, when it was opened by openWritable;
// null otherwise.
PagedImage* writableImage(sqlite3* db);
// The image db's main database reads, whether written through or not; null when db does
// not read a sealed file.
const PagedImage* image(sqlite3* db);

// The first error a read of db's main database met (DamagedTableFile, TableFileUnreadable),
// as the reader threw it; null when none did, or when db does not read a sealed file.
std::exception_ptr readFailure(sqlite3* db);
// Forgets it: the image was rebased onto a file whose blocks all verified.
void clearReadFailure(sqlite3* db);

}  // namespace sealedimagevfs
