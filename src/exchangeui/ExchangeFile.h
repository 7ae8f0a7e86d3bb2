#pragma once

#include <QString>
#include <string>

// The exchange file on disk.
namespace exchangefile {

inline constexpr const char* kCannotCreate = "ﾌｧｲﾙ %s を作成できません";
inline constexpr const char* kWriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr const char* kCannotOpen = "ﾌｧｲﾙ %s は開けません";

// The whole file as bytes. Throws "ﾌｧｲﾙ %s は開けません" when it cannot be read.
std::string readWhole(const QString& path);

// Writes bytes as the file at path. The text goes to a new file beside it, which
// replaces path only once it is complete, so a failure leaves an existing file as it
// was. Throws "ﾌｧｲﾙ %s を作成できません" when the file cannot be made and
// "ｽﾄﾘｰﾑへの書き込みｴﾗｰ" when writing fails.
void writeReplacing(const QString& path, const std::string& bytes);

}  // namespace exchangefile
