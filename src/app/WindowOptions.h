#pragma once

#include "store/AutomaticBackups.h"

// The choices kept under [Option] besides the window's place and the copied field.
struct WindowOptions {
    // Passwords shown in the grid instead of dots.
    bool showPasswords = false;
    // The clipboard is cleared this many seconds after a copy; 0 never clears it.
    int clipboardClearSeconds = 10;
    // The program locks after this many minutes without input; 0 never locks it.
    int autoLockMinutes = 5;
    // Copies go to the selection (X11's primary) as well as to the clipboard. Only read:
    // the key is the user's own, so a save neither adds nor drops it.
    bool primarySelection = false;
    // How many automatic backups of the table file are kept; 0 makes none.
    int backups = AutomaticBackups::kDefaultKeep;

    bool operator==(const WindowOptions&) const = default;
};
