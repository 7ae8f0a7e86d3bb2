/*
 * Reads an exchange file whole and replaces one through AtomicFileWriter, turning failures into
 * ExchangeError with the user's texts. Both forms of writeReplacing end in the one that takes a
 * producer, so the translation of errors stands in one place.
 */
#include "exchange/ExchangeFile.h"

#include <sys/stat.h>

#include "exchange/ByteSource.h"
#include "exchange/ExchangeError.h"
#include "files/AtomicFileWriter.h"
#include "files/FileWriteError.h"

namespace exchangefile {

std::string message(const char* pattern, const std::string& path) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    // Only the first %s is replaced, so a "%s" within the path itself stays as it is.
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

std::string readWhole(const std::string& path) {
    ByteSource source = ByteSource::ofFile(path);
    std::string bytes;
    char buffer[65536];
    while (const size_t got = source.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

void writeReplacing(const std::string& path, const std::string& bytes) {
    writeReplacing(path, [&](const AtomicFileWriter::Sink& sink) {
        sink(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    });
}

void writeReplacing(const std::string& path, const AtomicFileWriter::Producer& produce) {
    try {
        AtomicFileWriter(path, S_IRUSR | S_IWUSR).replace(produce);
    } catch (const FileWriteError& e) {
        // Only FileWriteError is translated; whatever else produce throws passes through
        // untouched. The steps that store the bytes give the stream error, the others leave the
        // switch and name the path.
        switch (e.step()) {
            case FileWriteError::Step::Write:
            case FileWriteError::Step::Sync:
            case FileWriteError::Step::Close:
                throw ExchangeError(0, kWriteError);
            case FileWriteError::Step::CheckTarget:
            case FileWriteError::Step::Create:
            case FileWriteError::Step::SetMode:
            case FileWriteError::Step::Rename:
                break;
        }
        throw ExchangeError(0, message(kCannotCreate, path));
    }
}

}  // namespace exchangefile
