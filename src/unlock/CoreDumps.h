#pragma once

// Keeps the decrypted table and the key out of core dumps and away from other programs
// of the same user that would read this one's memory (ptrace, /proc/PID/mem).
// Call once at start.
void disableCoreDumps();
