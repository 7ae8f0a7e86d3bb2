#pragma once

#include <string>
#include <vector>

// The names in a folder, sorted: what a failed write must leave exactly as it was.
std::vector<std::string> folderEntries(const std::string& folder);
