#pragma once

#include <QString>
#include <string>

// The bytes of a file the window tests make or look at (an export, a file to import).
// write fails the test when the file cannot be written; read gives "<missing>" for a file
// that cannot be read.
void writeFileBytes(const QString& path, const std::string& bytes);
std::string readFileBytes(const QString& path);
