// The state module's one rule of its own: the first family never reads fewer than 100 points.
#include <gtest/gtest.h>

#include "mglobal.h"

namespace {

TEST(PlugInState, TheFirstFamilyRaisesAStoredPointCountBelowOneHundred) {
  struct Case {
    const PlugInFamily* family;
    LONG stored;
    LONG read;
  };
  const Case cases[] = {
      {&FirstFamily(), 50, 100}, {&FirstFamily(), 99, 100}, {&FirstFamily(), 100, 100}, {&FirstFamily(), 2000, 2000},
      {&SecondFamily(), 50, 50}, {&SecondFamily(), 0, 0},
  };
  for (const Case& c : cases) {
    MGlobal::SetFamily(*c.family);
    MGlobal::SetNumPoints(c.stored);
    EXPECT_EQ(MGlobal::numPoints(), c.read) << c.family->library << " " << c.stored;
    // What was read is what is kept.
    MGlobal::SetFamily(SecondFamily());
    EXPECT_EQ(MGlobal::numPoints(), c.read) << c.family->library << " " << c.stored;
  }
}

}  // namespace
