// What a hostile table file costs the reader, next to the key derivation a real file of
// the program's own cost takes (goal: no more than it). Three files: a real table of 1,000
// accounts at KdfParams::programDefault(); a copy of it swollen to 2 GiB (sparse: the disk
// holds the table only); and a copy whose header asks for 64 passes over 4 GiB, its
// checksum recomputed. For each: the time before the key derivation, the derivation's,
// and the time past it until the file is open or refused (against the real table's); and
// the peak resident memory (VmHWM, its peak reset first) above what was resident before,
// up to the end of the key derivation and past it, against the peak of the key derivation
// alone.
// Usage: hostile_file_bench [folder]   (default: a folder under the temporary directory)
#include <malloc.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "ProcessMemory.h"
#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/SealedFileReader.h"
#include "container/TableFileError.h"
#include "store/ImageBuffer.h"
#include "store/OpenTable.h"

namespace {

constexpr const char* kPassword = "bench";  // as BenchTable creates it

double millis(const std::function<void()>& fn) {
    const auto start = bench::Clock::now();
    fn();
    return bench::msSince(start);
}

// As millis, into ms, which is set also when fn throws: a refusal is what is timed.
void timed(double& ms, const std::function<void()>& fn) {
    const auto start = bench::Clock::now();
    try {
        fn();
    } catch (...) {
        ms = bench::msSince(start);
        throw;
    }
    ms = bench::msSince(start);
}

// Freed memory goes back to the system and the peak starts again from what is resident.
long settle() {
    malloc_trim(0);
    bench::resetPeak();
    return bench::statusKiB("VmRSS");
}

struct Unlock {
    double header = 0, kdf = 0, past = 0;
    long peakKiB = 0;
    long pastPeakKiB = 0;  // from the end of the key derivation on
    std::string outcome = "opened";
};

// The steps of TableImageFile::unlock, timed one by one: the header read and checked, the
// key derived, the image decrypted into engine memory that grows as chunks verify.
Unlock unlock(const std::string& path) {
    Unlock seen;
    const long before = settle();
    long pastBefore = -1;
    std::optional<FileHandle> file;
    std::optional<SealedFileReader> sealed;
    std::optional<ContainerKey> key;
    try {
        timed(seen.header, [&] {
            file.emplace(FileHandle::openToRead(path));
            sealed.emplace(path, *file);
        });
        timed(seen.kdf, [&] { key.emplace(sealed->deriveKey(kPassword)); });
        seen.peakKiB = bench::statusKiB("VmHWM") - before;
        pastBefore = settle();
        timed(seen.past, [&] {
            ImageBuffer buffer(path, sealed->imageSize());
            sealed->open(*key, [&buffer](std::uint64_t offset, std::size_t size) {
                return buffer.room(offset, size);
            });
            sqlite3_free(buffer.release());
        });
    } catch (const NotATableFile&) {
        seen.outcome = "refused: not a table file";
    } catch (const DamagedTableFile&) {
        seen.outcome = "refused: damaged";
    } catch (const std::exception& e) {
        seen.outcome = std::string("refused otherwise: ") + e.what();
    }
    const long peak = bench::statusKiB("VmHWM");
    if (pastBefore >= 0) {
        seen.pastPeakKiB = peak - pastBefore;
    } else {
        seen.peakKiB = peak - before;
    }
    return seen;
}

std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() / "vantry-hostile-file-bench";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    const std::string real = (base / "real.db").string();
    const std::string swollen = (base / "swollen.db").string();
    const std::string costly = (base / "costly.db").string();
    {
        OpenTable table(real);
        bench::createTable(table, 1000, bench::RealisticAccounts(), KdfParams::programDefault());
    }
    std::filesystem::copy_file(real, swollen);
    std::filesystem::resize_file(swollen, 2ULL << 30);
    std::vector<unsigned char> forged = bytesOf(real);
    const std::uint32_t passes = 64;
    const std::uint64_t memory = 4ULL << 30;
    for (int i = 0; i < 4; ++i) forged[12 + i] = static_cast<unsigned char>(passes >> (8 * i));
    for (int i = 0; i < 8; ++i) forged[16 + i] = static_cast<unsigned char>(memory >> (8 * i));
    crypto_generichash(forged.data() + container::kChecksumOffset, container::kCheckSize,
                       forged.data(), container::kChecksumOffset, nullptr, 0);
    writeBytes(costly, forged);

    // The key derivation alone: the reference for memory.
    const long beforeKdf = settle();
    const double kdfAlone = millis([] {
        ContainerKey::derive(kPassword, KdfParams::programDefault(), container::Salt{},
                             container::kKdfArgon2id13Nfc);
    });
    const long kdfPeak = bench::statusKiB("VmHWM") - beforeKdf;
    std::printf("key derivation alone (%u passes, %llu MiB): %8.1f ms, peak %8ld KiB\n",
                KdfParams::programDefault().opslimit,
                static_cast<unsigned long long>(KdfParams::programDefault().memlimit >> 20),
                kdfAlone, kdfPeak);

    const Unlock reference = unlock(real);
    const struct {
        const char* name;
        const std::string& path;
    } files[] = {{"real table, 1,000 accounts", real},
                 {"copy swollen to 2 GiB", swollen},
                 {"header asking 64 passes over 4 GiB", costly}};
    for (const auto& f : files) {
        const Unlock seen = f.path == real ? reference : unlock(f.path);
        std::printf(
            "%-36s %-26s header %6.3f ms, KDF %7.1f ms, past the KDF %7.3f ms (%.2f x the real "
            "table's); peak up to the KDF's end %7ld KiB, past it %7ld KiB (%.3f x the KDF's "
            "own)\n",
            f.name, seen.outcome.c_str(), seen.header, seen.kdf, seen.past,
            reference.past > 0 ? seen.past / reference.past : 0.0, seen.peakKiB, seen.pastPeakKiB,
            kdfPeak > 0 ? static_cast<double>(std::max(seen.peakKiB, seen.pastPeakKiB)) /
                              static_cast<double>(kdfPeak)
                        : 0.0);
    }
    std::filesystem::remove_all(base);
}
