/*
 * Writes and reads whole files as raw bytes, with no conversion of line ends; each QFile closes
 * its file when it goes out of scope.
 */
#include "support/gui/FileBytes.h"

#include <gtest/gtest.h>

#include <QFile>

void writeFileBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string readFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}
