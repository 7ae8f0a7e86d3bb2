#pragma once

#include <string>

// How many backups the window keeps, as its settings file says ([Option] Backups in
// tesk.ini, 0 to 1000; 0 turns them off), so that a write of the tool keeps the same
// count. Reads only this key, the way the window's settings file reader finds it:
// section and key names in any ASCII case, blanks around them, CR LF, LF or CR line ends,
// the first Option section holding the key.
namespace backupsetting {

inline constexpr int kMaxBackups = 1000;

// The count in the settings file at path; fallback when the file, the key or a decimal
// value in range is missing.
int read(const std::string& path, int fallback);

}  // namespace backupsetting
