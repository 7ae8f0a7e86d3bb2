#pragma once

// The choices kept under [Option] besides the window's place and the copied field.
struct WindowOptions {
    // Passwords shown in the grid instead of dots.
    bool showPasswords = false;
    // The clipboard is cleared this many seconds after a copy; 0 never clears it.
    int clipboardClearSeconds = 10;
    // The program locks after this many minutes without input; 0 never locks it.
    int autoLockMinutes = 5;

    bool operator==(const WindowOptions&) const = default;
};
