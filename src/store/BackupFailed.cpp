/*
 * Builds the message from folder and reason and keeps both parts for callers.
 */
#include "store/BackupFailed.h"

BackupFailed::BackupFailed(const std::string& folder, const std::string& reason)
    : std::runtime_error("バックアップフォルダー " + folder +
                         " にバックアップを作れません: " + reason),
      folder_(folder),
      reason_(reason) {}
