#include "store/DbError.h"

namespace dbtext {

std::string listIndexOutOfRange(int index) {
    return "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(index) + ")";
}

std::string format(const char* pattern, const std::string& arg) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

}  // namespace dbtext
