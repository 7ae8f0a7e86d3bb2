#pragma once

#include <array>

// The six columns of the account table, in the table's order. Grid positions, the
// clipboard field chooser, the forms and the exchange file all count in this order.
namespace accountcolumns {

inline constexpr std::array<const char*, 6> kNames = {
    "ソフトウェア名", "ユーザーID", "パスワード", "作者ホームページ", "作者メールアドレス", "備考",
};
inline constexpr int kSoftwareName = 0;
inline constexpr int kUserId = 1;
inline constexpr int kPassword = 2;
inline constexpr int kHomepage = 3;
inline constexpr int kMailAddress = 4;
inline constexpr int kNotes = 5;

}  // namespace accountcolumns
