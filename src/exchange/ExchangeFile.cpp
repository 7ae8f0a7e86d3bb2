#include "exchange/ExchangeFile.h"

#include <QFile>
#include <QSaveFile>

#include "store/DbError.h"

namespace exchangefile {
namespace {

[[noreturn]] void fail(const char* pattern, const QString& path) {
    throw EDatabaseError(dbtext::format(pattern, path.toStdString()));
}

}  // namespace

std::string readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(kCannotOpen, path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0) fail(kCannotOpen, path);
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

void writeReplacing(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(kCannotCreate, path);
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        file.commit();
        throw EDatabaseError(kWriteError);
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::RenameError) fail(kCannotCreate, path);
        throw EDatabaseError(kWriteError);
    }
}

}  // namespace exchangefile
