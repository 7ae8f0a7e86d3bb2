#pragma once

#include <string>
#include <vector>

// The fixed SQL texts of the data module, each line followed by CR LF.
namespace modulesql {

// The kana of each kana row: hiragana, katakana, half-width katakana, one entry per kana.
struct Kana {
    const char* hiragana;
    const char* katakana;
    const char* halfWidth;
};
const std::vector<std::vector<Kana>>& kanaRows();  // rows あ to わ

std::string joinLines(const std::vector<std::string>& lines);

const std::string& allSql();
const std::string& kanaRowSql(int row);      // 0 for あ (JP1) to 9 for わ (JP10)
const std::string& otherNamesSql();          // JP11
const std::string& letterSql(char capital);  // 'A' to 'Z'

const std::string& deleteSql();
const std::string& modifySql();
const std::string& insertSql();

}  // namespace modulesql
