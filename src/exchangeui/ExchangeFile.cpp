#include "exchangeui/ExchangeFile.h"

#include <QFile>
#include <QFileInfo>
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
    const bool fresh = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(kCannotCreate, path);
    // The list holds passwords: a new file is for its owner's eyes only. A file that is
    // replaced keeps the permissions its owner gave it.
    if (fresh) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() does not report a failed final flush, so flush first.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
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
