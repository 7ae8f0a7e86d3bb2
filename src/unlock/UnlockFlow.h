#pragma once

#include <QString>
#include <memory>

#include "container/KdfParams.h"

class OpenTable;
class QWidget;

// Opens a table file at start, or when the user picks another one: takes its in-use file,
// then
// by what the file is:
//   missing          asks for a new master password twice and creates the empty table;
//   plain (earlier)  asks whether to encrypt it; Yes asks for a new master password and
//                    converts it, No leaves it untouched (cancelled);
//   encrypted        asks for the master password until it opens or the user cancels;
//   anything else    says why, naming the file (failed).
// A file found read-only opens with a warning that changes cannot be saved. A file whose
// in-use file another running program holds is refused, saying so (in use).
// The key is derived on a worker thread while the dialog says that it is working.
class UnlockFlow {
  public:
    enum class Outcome { Opened, Cancelled, Failed, InUse };

    // Opens table, which is then open, or says why not (the reason already shown) and
    // leaves it closed. params is the key derivation cost for a table that is created or
    // converted.
    static Outcome run(OpenTable& table, QWidget* parent = nullptr,
                       const KdfParams& params = KdfParams::programDefault());

    static constexpr const char* kConvertQuestion =
        "テーブルファイル %s は以前の版の暗号化されていない形式です。\n"
        "マスターパスワードで暗号化しますか?\n\n"
        "暗号化しない場合は、ファイルには何もせずに終了します。\n"
        "なお、暗号化する前の内容は、ディスク上で上書きされるまで残ることがあります。";
    static constexpr const char* kFirstRun =
        "テーブルファイルがありません。新しいテーブルファイルを作ります。\n"
        "テーブルファイルを開くためのマスターパスワードを決めてください。";
    static constexpr const char* kConvertPassword =
        "テーブルファイルを暗号化します。マスターパスワードを決めてください。";
    static constexpr const char* kReadOnly =
        "テーブルファイル %s は読み取り専用です。変更は保存できません";
};
