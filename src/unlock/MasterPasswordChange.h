#pragma once

#include "container/KdfParams.h"

class OpenTable;
class QWidget;

// ﾌｧｲﾙ > マスターパスワードの変更: asks for the current master password and a new one,
// and saves the open table under the new one with a new salt at the given key derivation
// cost, so that a file made at an older, lower cost is raised to today's. Both keys are
// derived on a worker thread that reads none of the table: it gets the public parts of
// the current key (salt, cost, KDF id) copied beforehand, and the window's thread compares
// and saves.
class MasterPasswordChange {
  public:
    static constexpr const char* kTitle = "マスターパスワードの変更";
    static constexpr const char* kChanged = "マスターパスワードを変更しました";

    // True when the password was changed (and said so); false when the user cancelled or
    // the dialog was closed by a lock. A failed save is thrown (TableFileSaveFailed) with
    // the file, the key and the table as they were; a table not open or read-only is
    // refused before anything is asked.
    static bool run(OpenTable& table, QWidget* parent,
                    const KdfParams& params = KdfParams::programDefault());
};
