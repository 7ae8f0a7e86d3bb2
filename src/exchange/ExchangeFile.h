#pragma once

#include <string>

#include "files/AtomicFileWriter.h"

// The exchange file on disk. Errors are ExchangeError, with the texts below.
namespace exchangefile {

inline constexpr const char* kCannotCreate = "ﾌｧｲﾙ %s を作成できません";
inline constexpr const char* kWriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr const char* kCannotOpen = "ﾌｧｲﾙ %s は開けません";

// pattern with path in place of its %s.
std::string message(const char* pattern, const std::string& path);

// The whole file as bytes. Throws "ﾌｧｲﾙ %s は開けません" when it cannot be read.
std::string readWhole(const std::string& path);

// Writes bytes as the file at path, all or nothing (AtomicFileWriter): a failure or a
// crash leaves an existing file as it was. The file is readable by its owner only, a
// replaced one too: it holds passwords. Throws "ﾌｧｲﾙ %s を作成できません" when the file
// cannot be made or put in place and "ｽﾄﾘｰﾑへの書き込みｴﾗｰ" when writing fails.
void writeReplacing(const std::string& path, const std::string& bytes);

// The same, the bytes handed out by produce a part at a time: an exception of produce
// leaves the file as it was and goes on to the caller.
void writeReplacing(const std::string& path, const AtomicFileWriter::Producer& produce);

}  // namespace exchangefile
