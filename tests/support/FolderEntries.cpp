/*
 * Collects the bare names in a folder and sorts them, as directory_iterator gives them in no set
 * order.
 */
#include "support/FolderEntries.h"

#include <algorithm>
#include <filesystem>

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
