// Linked into a second build of a suite: every table it unlocks or creates is held in its
// file (PagedImage) rather than whole in memory, so the suite checks that way too.
#include <gtest/gtest.h>

#include "store/TableFile.h"

namespace {

class TablesHeldInFile : public testing::Environment {
  public:
    void SetUp() override { TableFile::setWholeUpTo(0); }
};

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new TablesHeldInFile);

}  // namespace
