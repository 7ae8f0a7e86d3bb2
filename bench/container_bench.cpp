// Times the encrypted table file: unlocking (key derivation, decryption, loading into
// memory) at 1k and 100k accounts with the program's own key cost, and saving after one
// change at 1k, 10k and 100k accounts against a plain write and fsync of as many bytes
// in the same run (goal: save at most 1.5 times that). Then, at 100k and 1M accounts:
// the unlock past the key derivation against reading the file's bytes and decrypting them
// into memory already faulted in (goal: at most 1.5 times that), and the save against
// writing as many bytes to a new file, fsync, rename and folder fsync (goal: at most 1.2
// times that). Then peak memory at 100k accounts (VmHWM, its peak reset before each
// step): unlocking and saving, above the resident memory just before, against the size of
// the image and of the table's text (goal: at most 1.5 times the text).
// Usage: container_bench [folder] [--ratios] [--whole]   (default: a folder under the
// temporary directory). The tables of the ratios are kept in the folder and reused by the
// next run; --ratios times only those. Tables are held in their file as the program holds
// them; --whole holds every table whole in memory instead.
#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "DecryptFloor.h"
#include "ProcessMemory.h"
#include "container/ChunkPipeline.h"
#include "container/FileHandle.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "store/AccountModule.h"
#include "store/ImageBuffer.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"

namespace {

constexpr const char* kPassword = "bench";  // as BenchTable creates it

bench::Row account(int i) {
    const std::string n = std::to_string(i);
    return {"ソフト" + n,
            "user" + n,
            "pw-" + n + "-Xq9#",
            "https://example.com/" + n,
            "user" + n + "@example.com",
            "メモ\r\n二行目 " + n};
}

double millis(const std::function<void()>& fn) {
    const auto start = bench::Clock::now();
    fn();
    return bench::msSince(start);
}

// Writes size bytes to a new file and flushes it to the disk, as the save does.
double rawWrite(const std::string& path, const std::vector<unsigned char>& bytes) {
    return millis([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::fsync(fd) != 0)
            std::perror("raw write");
        ::close(fd);
    });
}

// AnonHugePages of this process: how much of its memory the kernel backs by huge pages.
long hugePagesKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
    return -1;
}

std::string transparentHugePages() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(mode, line);
    return line.empty() ? "unknown" : line;
}

// A table file of count accounts kept from an earlier run when it still opens with the
// bench's password, is of the current version and holds as many rows, else made anew.
// Left closed.
void reuseOrCreate(const std::string& path, int count) {
    if (std::filesystem::exists(path) &&
        FileHandle::readStart(path, 9).at(8) == container::kFormatVersion) {
        try {
            auto file = TableFile::unlock(path, kPassword);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(file->handle(), "SELECT count(*) FROM Passwd", -1, &stmt, nullptr);
            const bool same =
                sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == count;
            sqlite3_finalize(stmt);
            if (same) return;
        } catch (const std::exception&) {
        }
        std::filesystem::remove(path);
    }
    OpenTable table(path);
    bench::createTable(table, count, account);
}

void unlockAgainstFloor(const std::string& folder, int count) {
    const std::string path = folder + "ratio-" + std::to_string(count) + ".db";
    reuseOrCreate(path, count);
    std::vector<double> unlocks, floors;
    long huge = 0;
    for (int round = 0; round < 5; ++round) {
        double past = 0;
        {
            const auto start = bench::Clock::now();
            auto file = TableFile::unlock(path, kPassword);
            past = bench::msSince(start) -
                   std::chrono::duration<double, std::milli>(file->keyDerivationTime()).count();
            huge = hugePagesKiB();
        }
        unlocks.push_back(past);
        // The key again, outside the timing: the floor decrypts with the same one.
        const FileHandle file = FileHandle::openToRead(path);
        const SealedFileReader sealed(path, file);
        floors.push_back(bench::readAndDecryptAlone(path, sealed.deriveKey(kPassword)));
    }
    const double unlock = bench::median(unlocks), floor = bench::median(floors);
    std::printf(
        "unlock %7d accounts, file %9ju bytes: past the key %7.1f ms, read and decrypt alone "
        "%7.1f ms, ratio %.2f (median of 5; huge pages after unlock %ld KiB)\n",
        count, static_cast<std::uintmax_t>(std::filesystem::file_size(path)), unlock, floor,
        unlock / floor, huge);
}

// The floor of a save: as many bytes written to a new file, flushed, renamed over the
// target and the folder flushed, as the atomic writer does.
double rawAtomicWrite(const std::string& folder, const std::vector<unsigned char>& bytes) {
    const std::string scratch = folder + "raw.tmp", target = folder + "raw.bin";
    return millis([&] {
        const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(scratch.c_str(), target.c_str()) != 0)
            std::perror("raw write");
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0 || ::fsync(dir) != 0) std::perror("folder sync");
        ::close(dir);
    });
}

void saveAgainstFloor(const std::string& folder, int count) {
    const std::string path = folder + "ratio-" + std::to_string(count) + ".db";
    reuseOrCreate(path, count);
    auto file = TableFile::unlock(path, kPassword);
    std::vector<double> saves, raws;
    const std::vector<unsigned char> same(std::filesystem::file_size(path), 0x5a);
    for (int round = 0; round < 9; ++round) {
        const std::string change = "UPDATE Passwd SET 備考 = 'changed " + std::to_string(round) +
                                   "' WHERE ソフトウェア名 = 'ソフト" + std::to_string(round) + "'";
        saves.push_back(
            millis([&] { file->writeTransaction([&] { file->exec(change.c_str()); }); }));
        raws.push_back(rawAtomicWrite(folder, same));
    }
    const double save = bench::median(saves), raw = bench::median(raws);
    std::printf(
        "save   %7d accounts, file %9ju bytes: save %7.1f ms, raw write+fsync+rename+folder "
        "fsync %7.1f ms, ratio %.2f (median of 9)\n",
        count, static_cast<std::uintmax_t>(std::filesystem::file_size(path)), save, raw,
        save / raw);
}

void unlockTimes(const std::string& folder, int count) {
    const std::string path = folder + "unlock-" + std::to_string(count) + ".db";
    OpenTable table(path);
    bench::createTable(table, count, account, KdfParams::programDefault());
    table.close();

    // The steps of the unlock, as it takes them: the header read and checked, the key
    // derived, the image read and decrypted a chunk at a time into the engine's memory.
    std::optional<FileHandle> file;
    std::optional<SealedFileReader> sealed;
    const double read = millis([&] {
        file.emplace(FileHandle::openToRead(path));
        sealed.emplace(path, *file);
    });
    const std::uint64_t size = file->size(path);
    std::optional<ContainerKey> key;
    const double kdf = millis([&] { key.emplace(sealed->deriveKey(kPassword)); });
    const auto n = static_cast<sqlite3_int64>(sealed->imageSize());
    ImageBuffer buffer(path, sealed->imageSize());
    const double decrypt = millis([&] {
        sealed->open(*key, [&buffer](std::uint64_t offset, std::size_t room) {
            return buffer.room(offset, room);
        });
    });
    unsigned char* image = buffer.release();
    sqlite3* db = nullptr;
    const double load = millis([&] {
        sqlite3_open(":memory:", &db);
        sqlite3_deserialize(db, "main", image, n, n,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
        sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA table_info(Passwd)", nullptr, nullptr,
                     nullptr);
    });
    sqlite3_close(db);
    const double unlock = millis([&] { table.unlock(kPassword); });
    AccountModule mo;
    mo.All.setTable(&table);
    const double list = millis([&] { mo.All.open(); });
    std::printf(
        "unlock %6d accounts, file %8llu bytes: header %6.1f ms, KDF %6.1f ms, read and decrypt "
        "%6.1f ms, "
        "load %6.1f ms (whole unlock %6.1f ms); first list %6.1f ms\n",
        count, static_cast<unsigned long long>(size), read, kdf, decrypt, load, unlock, list);
    mo.release();
}

void saveTimes(const std::string& folder, int count) {
    const std::string path = folder + "save-" + std::to_string(count) + ".db";
    OpenTable table(path);
    bench::createTable(table, count, account);
    AccountModule mo;
    mo.All.setTable(&table);
    mo.All.open();
    mo.All.setCachedUpdates(true);
    std::vector<double> saves, raws;
    for (int round = 0; round < 9; ++round) {
        mo.All.moveTo(round);
        mo.All.edit();
        mo.All.field(1).setAsString("changed " + std::to_string(round));
        saves.push_back(millis([&] { mo.All.applyUpdates(); }));
        mo.All.commitUpdates();
        const auto size = std::filesystem::file_size(path);
        raws.push_back(rawWrite(folder + "raw.bin", std::vector<unsigned char>(size, 0x5a)));
    }
    const double save = bench::median(saves), raw = bench::median(raws);
    std::printf(
        "save   %6d accounts, file %8ju bytes: save %7.2f ms, raw write+fsync %7.2f ms, "
        "ratio %.2f (median of 9)\n",
        count, static_cast<std::uintmax_t>(std::filesystem::file_size(path)), save, raw,
        save / raw);
    mo.release();
}

// Freed memory goes back to the system and the peak starts again from what is resident.
long settle() {
    malloc_trim(0);
    bench::resetPeak();
    return bench::statusKiB("VmRSS");
}

void peakMemory(const std::string& folder, int count, const KdfParams& params, const char* kdf) {
    const std::string path = folder + "memory-" + std::to_string(count) + "-" + kdf + ".db";
    OpenTable table(path);
    bench::createTable(table, count, account, params);
    table.close();

    const long beforeUnlock = settle();
    table.unlock(kPassword);
    const long unlock = bench::statusKiB("VmHWM") - beforeUnlock;

    auto file = table.table();
    sqlite3_int64 image = 0;
    sqlite3_serialize(file->handle(), "main", &image, SQLITE_SERIALIZE_NOCOPY);
    const double text = static_cast<double>(bench::textBytes(file->handle())) / 1024;
    const long beforeSave = settle();
    file->writeTransaction(
        [&] { file->exec("UPDATE Passwd SET 備考 = 'changed' WHERE ソフトウェア名 = 'ソフト1'"); });
    const long save = bench::statusKiB("VmHWM") - beforeSave;
    std::printf(
        "memory %6d accounts (%s key cost): image %6lld KiB, text %6.0f KiB; peak above the "
        "resident memory before: unlock %6ld KiB (%.2f x text), save %6ld KiB (%.2f x text)\n",
        count, kdf, static_cast<long long>(image / 1024), text, unlock, unlock / text, save,
        save / text);
    file.reset();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool ratiosOnly = std::erase(args, "--ratios") > 0;
    if (std::erase(args, "--whole") > 0)
        TableFile::setWholeUpTo(std::numeric_limits<std::uint64_t>::max());
    const std::filesystem::path base =
        !args.empty() ? std::filesystem::path(args[0])
                      : std::filesystem::temp_directory_path() / "vantry-container-bench";
    std::filesystem::create_directories(base);
    // Only the large tables of the ratios are worth keeping between runs.
    for (const auto& entry : std::filesystem::directory_iterator(base))
        if (entry.path().filename().string().rfind("ratio-", 0) != 0)
            std::filesystem::remove_all(entry.path());
    const std::string folder = base.string() + "/";
    std::printf("transparent huge pages: %s\n", transparentHugePages().c_str());
    if (!ratiosOnly) {
        for (int count : {1000, 100000}) unlockTimes(folder, count);
        for (int count : {1000, 10000, 100000}) saveTimes(folder, count);
    }
    for (int count : {100000, 1000000}) {
        unlockAgainstFloor(folder, count);
        saveAgainstFloor(folder, count);
    }
    if (!ratiosOnly) {
        peakMemory(folder, 100000, KdfParams::cheapest(), "cheapest");
        peakMemory(folder, 100000, KdfParams::programDefault(), "program");
    }
}
