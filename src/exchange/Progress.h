#pragma once

#include <functional>

// Told how far long work has come: done of total steps. May be empty.
using Progress = std::function<void(int done, int total)>;
