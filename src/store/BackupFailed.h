#pragma once

#include <stdexcept>
#include <string>

// A backup of the table file could not be made or the old ones could not be removed.
// The message names the backups folder and the reason, in Japanese; the table file itself
// is untouched by it.
class BackupFailed : public std::runtime_error {
  public:
    BackupFailed(const std::string& folder, const std::string& reason);

    const std::string& folder() const { return folder_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string folder_;
    std::string reason_;
};
