// Linked into a second build of a suite: every table it unlocks or creates is held whole
// in memory rather than in its file (PagedImage), so the suite checks that way too.
#include <gtest/gtest.h>

#include <limits>

#include "store/TableFile.h"

namespace {

class TablesHeldWhole : public testing::Environment {
  public:
    void SetUp() override { TableFile::setWholeUpTo(std::numeric_limits<std::uint64_t>::max()); }
};

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new TablesHeldWhole);

}  // namespace
