#include "store/PlainTableImage.h"

#include <filesystem>

#include "container/TableFileError.h"

namespace plaintableimage {

unsigned char* read(const std::string& path, sqlite3_int64& size) {
    sqlite3* plain = nullptr;
    // Read-write, so that the engine can finish a write the old version left half done.
    if (sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string reason = plain ? sqlite3_errmsg(plain) : "sqlite3_open";
        sqlite3_close_v2(plain);
        throw TableFileUnreadable(path, reason);
    }
    size = 0;
    unsigned char* image = sqlite3_serialize(plain, "main", &size, 0);
    const std::string reason = sqlite3_errmsg(plain);
    sqlite3_close_v2(plain);
    if (!image) throw TableFileUnreadable(path, reason);
    // A database in memory cannot use a write-ahead log: mark the image as a plain one.
    if (size > 19) image[18] = image[19] = 1;
    return image;
}

void removeJournals(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix, ec);
}

}  // namespace plaintableimage
