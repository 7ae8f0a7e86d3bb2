#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What merging another copy of the table changed in this one.
struct MergeReport {
    // Accounts that came in, changed (renamed included) and went.
    int added = 0;
    int changed = 0;
    int removed = 0;
    // Accounts changed on both sides: the later change won and the other version was set
    // aside in the table (PasswdKept): its fields as they were there, the password left
    // out, and when it was changed.
    struct SetAside {
        std::string name, userId, homepage, mail, notes;
        std::int64_t changedMs = 0;
    };
    std::vector<SetAside> setAside;
    // Accounts renamed "名前 (2)" because another account took their name.
    std::vector<std::string> renamed;

    // This table holds changes the copy lacks: only a save shows them to its machine.
    bool copyLacksSome = false;

    bool changedAnything() const { return added + changed + removed > 0; }
};
