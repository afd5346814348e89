// The segment insertion object on a document of the library shown by a view of the tests' own:
// the room rule, replace versus append, the written-back point count, the arbitrary segment and
// the catalogue of kinds.
#include "insert_segment.h"

#include <cmath>

#include "math_fixture.h"

namespace {

class InsertSegment : public WithDocument {
 protected:
  CInsertSegment& insert() { return *host.insert; }
};

TEST_F(InsertSegment, SineWithDefaultsAppendsAndWritesThePointsBack) {
  struct Case {
    LONG asked, written;
  } cases[] = {{2000, 2000}, {20000, 16000}, {8, 8}};
  for (const Case& c : cases) {
    doc = NewDocument("Test");
    window.view->document = doc;
    SegmentParameters p;
    p.Points = c.asked;
    insert().AddSine(VARIANT_FALSE, p);
    EXPECT_EQ(p.Points, c.written);
    EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Sine:" + std::to_string(c.written)});
    EXPECT_EQ(UndoName(doc), "Add Segment");
  }
  // One cycle of amplitude 1, phase 0, offset 0: a quarter of the way it peaks.
  const std::vector<LONG> pts = PointsOf(doc);
  ASSERT_EQ(pts.size(), 8u);
  EXPECT_EQ(pts[0], 0);
  EXPECT_NEAR(pts[2], 2147483647.0, 2);
  EXPECT_NEAR(pts[6], -2147483647.0, 2);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(InsertSegment, ASelectionOfThreePointsOrMoreIsReplacedAtItsOwnSize) {
  Fill(doc, std::vector<LONG>(400, 7));
  struct Case {
    LONG left, right;
    std::vector<std::string> segments;
    size_t points;
  } cases[] = {
      // Width 1 is no selection: appended, with the points asked for.
      {100, 101, {"Arbitrary:400", "DC:50"}, 450},
      // 100 ... 199 becomes one arbitrary segment of the DC's 100 points.
      {100, 199, {"Arbitrary:400"}, 400},
  };
  for (const Case& c : cases) {
    Fill(doc = NewDocument("Test"), std::vector<LONG>(400, 7));
    window.view->document = doc;
    Select(c.left, c.right);
    SegmentParameters p;
    p.Points = 50;
    p.Offset = 0.5;
    insert().AddDC(VARIANT_FALSE, p);
    EXPECT_EQ(SegmentNames(doc), c.segments) << c.left << "-" << c.right;
    const std::vector<LONG> pts = PointsOf(doc);
    ASSERT_EQ(pts.size(), c.points);
    if (c.right - c.left >= 2) {
      EXPECT_EQ(p.Points, 100);
      EXPECT_EQ(UndoName(doc), "Replace");
      for (LONG i = 0; i < 400; ++i)
        ASSERT_EQ(pts[static_cast<size_t>(i)], i >= 100 && i <= 199 ? 1073741823 : 7) << i;
      EXPECT_EQ(window.selectionCleared, 1);
      EXPECT_EQ(window.view->left, 0);
    } else {
      EXPECT_EQ(p.Points, 50);
      EXPECT_EQ(pts[420], 1073741823);
    }
  }
}

TEST_F(InsertSegment, UnderEightPointsOfRoomIsNoRoom) {
  Fill(doc, std::vector<LONG>(15993, 1));  // 7 below the capacity of 16000
  LONG remaining = -1;
  EXPECT_FALSE(insert().CanAddWaveform(&remaining));
  EXPECT_EQ(remaining, 0);
  SegmentParameters p;
  insert().AddSquare(VARIANT_FALSE, p);
  EXPECT_EQ(PointsOf(doc).size(), 15993u);
  EXPECT_EQ(p.Points, 2000);  // returned before anything was measured

  // A selection can still be replaced, by exactly its own points.
  Select(10, 12);
  EXPECT_TRUE(insert().CanAddWaveform(&remaining));
  EXPECT_EQ(remaining, 3);
  insert().AddSquare(VARIANT_FALSE, p);
  EXPECT_EQ(p.Points, 3);
  EXPECT_EQ(PointsOf(doc).size(), 15993u);
  EXPECT_EQ(UndoName(doc), "Replace");

  // Eight points of room are room.
  Fill(doc = NewDocument("Test"), std::vector<LONG>(15992, 1));
  window.view->document = doc;
  Select(0, 0);
  EXPECT_TRUE(insert().CanAddWaveform(&remaining));
  EXPECT_EQ(remaining, 8);
}

TEST_F(InsertSegment, AnotherViewIsMeasuredOnItsOwnAndNoDocumentWindowDoesNothing) {
  CComPtr<FakeView> other = FakeView::Make();
  CComPtr<IVlrWaveData> otherDoc = NewDocument("Other");
  other->document = otherDoc;
  other->docWidth = false;
  other->displayPoints = 500;
  SegmentParameters p;
  insert().AddDC(VARIANT_FALSE, p, other);
  EXPECT_EQ(p.Points, 500);
  EXPECT_EQ(SegmentNames(otherDoc), std::vector<std::string>{"DC:500"});
  EXPECT_TRUE(PointsOf(doc).empty());

  host.active = nullptr;
  SegmentParameters q;
  insert().AddSine(VARIANT_FALSE, q, other);
  insert().AddArbitrary(Array(std::vector<LONG>{1, 2, 3}), other);
  EXPECT_EQ(SegmentNames(otherDoc), std::vector<std::string>{"DC:500"});
  LONG remaining = -1;
  EXPECT_FALSE(insert().CanAddWaveform(&remaining));
  EXPECT_EQ(remaining, 0);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(InsertSegment, ArbitraryHoldsEveryElement) {
  window.view->docWidth = false;
  window.view->displayPoints = 10;
  // Longer than the room: all twelve go in.
  std::vector<LONG> twelve(12);
  for (LONG i = 0; i < 12; ++i) twelve[static_cast<size_t>(i)] = i * 1000 - 5000;
  insert().AddArbitrary(Array(twelve));
  EXPECT_EQ(PointsOf(doc), twelve);
  // The document is now full: nothing more goes in.
  insert().AddArbitrary(Array(std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(PointsOf(doc).size(), 12u);

  window.view->document = doc = NewDocument("Test");
  insert().AddArbitrary(CComVariant());
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Arbitrary:0"});

  // Doubles are fractions of full scale; normalized data are 32-bit codes rounded.
  window.view->document = doc = NewDocument("Test");
  insert().AddArbitrary(Array(std::vector<double>{0.5, -0.25, 2.0}));
  EXPECT_EQ(PointsOf(doc), (std::vector<LONG>{1073741823, -536870911, 2147483647}));
  window.view->document = doc = NewDocument("Test");
  insert().AddArbitrary(Array(std::vector<double>{100.5, -7.4, 3e10}), nullptr, true);
  EXPECT_EQ(PointsOf(doc), (std::vector<LONG>{100, -7, 2147483647}));
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(InsertSegment, KindSpecificPropertiesReachTheSegment) {
  SegmentParameters p;
  p.Points = 100;
  p.DutyCycle = 0.25;
  insert().AddSquare(VARIANT_FALSE, p);
  const std::vector<LONG> pts = PointsOf(doc);
  ASSERT_EQ(pts.size(), 100u);
  size_t high = 0;
  for (LONG v : pts) high += v > 0;
  EXPECT_EQ(high, 25u);
}

TEST_F(InsertSegment, TheCatalogueWithoutTheArbitraryKind) {
  std::vector<std::string> names;
  EXPECT_EQ(insert().BuiltInWaveforms(names, wfCommon), 9);
  // The catalogue lists the kinds by their class ids, as the registry sorts them.
  EXPECT_EQ(names, (std::vector<std::string>{"Exp Fall", "SawTooth", "Noise", "Exp Rise", "Triangle", "Square", "DC",
                                             "Sinc", "Sine"}));
  EXPECT_EQ(insert().BuiltInWaveforms(names, wfProgID), 9);
  EXPECT_EQ(names.size(), 9u);
  for (const std::string& id : names) EXPECT_NE(id, "Velorin.ArbitrarySegment.1");
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(InsertSegment, ARefusedValueIsReportedUnderTheMember) {
  SegmentParameters p;
  p.Cycles = 0;  // the library refuses cycles of 0
  insert().AddSine(VARIANT_FALSE, p);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].location, "Edit.InsertSegment.AddSine()");
  EXPECT_EQ(host.reports[0].kind, 3);
  EXPECT_TRUE(PointsOf(doc).empty());
}

}  // namespace
