/*
 * Builds the table file's path: "data/" gives "data/Passwd.db", "" just "Passwd.db".
 */
#include "store/TableFileName.h"

namespace tablefilename {

std::string in(const std::string& folder) {
    return folder + std::string(kName);
}

}  // namespace tablefilename
