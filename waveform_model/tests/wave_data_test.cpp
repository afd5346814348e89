#include "arbitrary_segment.h"
#include "generated_segments.h"
#include "segment_test_support.h"
#include "segments.h"
#include "wave_data.h"

namespace {

using DocumentEvents = EventRecorder<_IVlrWaveDataEventsHandler>;

std::vector<LONG> Concat(std::vector<LONG> a, const std::vector<LONG>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<LONG> Slice(const std::vector<LONG>& v, std::size_t from, std::size_t to) {
  return std::vector<LONG>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

// A document of [sine 10, square 20] (or any segments given), with undo and redo on.
class WaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComObject<CVlrWaveData>* doc = nullptr;
    ASSERT_EQ(S_OK, CComObject<CVlrWaveData>::CreateInstance(&doc));
    impl = doc;
    wave = doc;
    impl->SetUndoRedoEnabled(TRUE);
  }
  void AddSegment(IVlrInsertableSegment* segment, LONG points) {
    ASSERT_EQ(S_OK, segment->put_DataPoints(points));
    CComPtr<IVlrSegments> segments;
    ASSERT_EQ(S_OK, wave->get_Segments(&segments));
    LONG count = 0;
    segments->get_Count(&count);
    ASSERT_EQ(S_OK, segments->Add(count, segment));
  }
  void SineAndSquare() {
    sine = MakeObject<CVlrSineSegment, IVlrInsertableSegment>();
    square = MakeObject<CVlrSquareSegment, IVlrInsertableSegment>();
    AddSegment(sine, 10);
    AddSegment(square, 20);
    sinePoints = PointsOfSegment(sine);
    squarePoints = PointsOfSegment(square);
    ASSERT_EQ(10u, sinePoints.size());
    ASSERT_EQ(20u, squarePoints.size());
    all = Concat(sinePoints, squarePoints);
  }
  std::vector<LONG> Points() {
    CComVariant v;
    EXPECT_EQ(S_OK, wave->get_Points(&v));
    return v.vt == VT_EMPTY ? std::vector<LONG>() : PointsOf(&v);
  }
  // Each segment's length, negative for an arbitrary one.
  std::vector<LONG> Shape() {
    CComPtr<IVlrSegments> segments;
    EXPECT_EQ(S_OK, wave->get_Segments(&segments));
    LONG count = 0;
    segments->get_Count(&count);
    std::vector<LONG> shape;
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<IVlrInsertableSegment> s;
      segments->get_Item(i, &s);
      LONG n = 0;
      s->get_DataPoints(&n);
      VARIANT_BOOL arb = VARIANT_FALSE;
      segments->IsArbSegment(i, &arb);
      shape.push_back(arb == VARIANT_TRUE ? -n : n);
    }
    return shape;
  }
  std::pair<std::u16string, VARIANT_BOOL> CanUndo() {
    CComBSTR action;
    VARIANT_BOOL can = 7;
    EXPECT_EQ(S_OK, wave->get_CanUndo(&action, &can));
    return {std::u16string(action.view()), can};
  }
  std::pair<std::u16string, VARIANT_BOOL> CanRedo() {
    CComBSTR action;
    VARIANT_BOOL can = 7;
    EXPECT_EQ(S_OK, wave->get_CanRedo(&action, &can));
    return {std::u16string(action.view()), can};
  }

  CVlrWaveData* impl = nullptr;
  CComPtr<IVlrWaveData> wave;
  CComPtr<IVlrInsertableSegment> sine, square;
  std::vector<LONG> sinePoints, squarePoints, all;
};

TEST_F(WaveDataTest, OffsetsAndBounds) {
  SineAndSquare();
  struct Offset {
    LONG offset, index, segOffset;
  } offsets[] = {{0, 0, 0}, {9, 0, 9}, {10, 1, 0}, {29, 1, 19}, {30, 1, 20}, {45, 1, 20}, {-3, 0, -3}};
  for (const Offset& c : offsets) {
    LONG index = -9, segOffset = -9;
    ASSERT_EQ(S_OK, wave->OffsetToSegmentIndex(c.offset, &segOffset, &index));
    EXPECT_EQ(c.index, index) << c.offset;
    EXPECT_EQ(c.segOffset, segOffset) << c.offset;
  }
  struct Bounds {
    LONG index, left, right;
  } bounds[] = {{0, 0, 9}, {1, 10, 29}, {2, 30, 0}, {5, 30, 0}, {-1, 0, 0}};
  for (const Bounds& c : bounds) {
    LONG left = -9, right = -9;
    ASSERT_EQ(S_OK, wave->GetSegmentBounds(c.index, &left, &right));
    EXPECT_EQ(c.left, left) << c.index;
    EXPECT_EQ(c.right, right) << c.index;
  }
  EXPECT_EQ(S_OK, wave->OffsetToSegmentIndex(5, nullptr, nullptr));
  EXPECT_EQ(S_OK, wave->GetSegmentBounds(0, nullptr, nullptr));
}

TEST_F(WaveDataTest, AnEmptyDocumentMapsEveryOffsetToItsFirstSegment) {
  LONG index = -9, segOffset = -9;
  ASSERT_EQ(S_OK, wave->OffsetToSegmentIndex(7, &segOffset, &index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(7, segOffset);
  LONG n = -1;
  ASSERT_EQ(S_OK, wave->get_DataPoints(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(E_POINTER, wave->get_DataPoints(nullptr));
  CComVariant points;
  ASSERT_EQ(S_OK, wave->get_Points(&points));
  EXPECT_EQ(VT_EMPTY, points.vt);
}

TEST_F(WaveDataTest, ArbitraryQuestions) {
  SineAndSquare();
  CComPtr<IVlrInsertableSegment> arb = MakeObject<CVlrArbitrarySegment, IVlrInsertableSegment>();
  ASSERT_EQ(S_OK, arb->put_Points(PointsVariant({1, 2, 3})));
  CComPtr<IVlrSegments> segments;
  wave->get_Segments(&segments);
  ASSERT_EQ(S_OK, segments->Add(99, arb));
  struct Case {
    LONG index;
    VARIANT_BOOL arb;
  } segs[] = {{0, VARIANT_FALSE}, {1, VARIANT_FALSE}, {2, VARIANT_FALSE}, {3, VARIANT_TRUE}, {-1, VARIANT_FALSE}};
  for (const Case& c : segs) {
    VARIANT_BOOL r = 7;
    ASSERT_EQ(S_OK, wave->IsArbSegment(c.index, &r));
    EXPECT_EQ(c.arb, r) << c.index;
  }
  struct Point {
    LONG offset;
    VARIANT_BOOL arb;
  } points[] = {{0, VARIANT_FALSE}, {29, VARIANT_FALSE}, {30, VARIANT_TRUE}, {32, VARIANT_TRUE}, {99, VARIANT_TRUE}};
  for (const Point& c : points) {
    VARIANT_BOOL r = 7;
    ASSERT_EQ(S_OK, wave->IsInArbSegment(c.offset, &r));
    EXPECT_EQ(c.arb, r) << c.offset;
  }
}

TEST_F(WaveDataTest, PointsInRange) {
  SineAndSquare();
  struct Case {
    LONG from, to;
    std::size_t first, last;
  } cases[] = {{-5, 3, 0, 3}, {25, 100, 25, 30}, {7, 7, 0, 0}, {8, 12, 8, 12}, {12, 8, 0, 0}, {0, 30, 0, 30}};
  for (const Case& c : cases) {
    CComVariant v;
    ASSERT_EQ(S_OK, wave->get_PointsInRange(c.from, c.to, &v));
    if (c.first == c.last) {
      EXPECT_EQ(VT_EMPTY, v.vt) << c.from << ".." << c.to;
    } else {
      EXPECT_EQ(Slice(all, c.first, c.last), PointsOf(&v)) << c.from << ".." << c.to;
    }
  }
  EXPECT_EQ(E_POINTER, wave->get_PointsInRange(0, 1, nullptr));
}

TEST_F(WaveDataTest, ReplaceAcrossSegmentBoundaries) {
  const std::vector<LONG> four = {1, 2, 3, 4};
  struct Case {
    LONG from, to;
    bool empty;
    std::vector<LONG> shape;
  } cases[] = {
      {5, 15, false, {-24}},
      {10, 10, false, {10, -4, 20}},
      {0, 30, true, {0}},
      {5, 5, false, {-14, 20}},
      {30, 30, false, {10, 20, -4}},
      {0, 0, false, {-4, 10, 20}},
      {10, 30, false, {10, -4}},
      {2, 8, true, {-4, 20}},
      {-5, 99, false, {-4}},
  };
  for (const Case& c : cases) {
    SetUp();
    SineAndSquare();
    CComVariant points = c.empty ? CComVariant() : PointsVariant(four);
    ASSERT_EQ(S_OK, wave->Replace(c.from, c.to, points)) << c.from << ".." << c.to;
    EXPECT_EQ(c.shape, Shape()) << c.from << ".." << c.to;
    LONG from = std::clamp<LONG>(c.from, 0, 30), to = std::clamp<LONG>(c.to, from, 30);
    std::vector<LONG> expected = Concat(Concat(Slice(all, 0, static_cast<std::size_t>(from)),
                                               c.empty ? std::vector<LONG>() : four),
                                        Slice(all, static_cast<std::size_t>(to), 30));
    EXPECT_EQ(expected, Points()) << c.from << ".." << c.to;
  }
  // Emptying the whole document leaves exactly one segment, an arbitrary one with no points.
  SetUp();
  SineAndSquare();
  ASSERT_EQ(S_OK, wave->Replace(0, 30, CComVariant()));
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, wave->get_Segments(&segments));
  LONG count = 0;
  ASSERT_EQ(S_OK, segments->get_Count(&count));
  ASSERT_EQ(1, count);
  VARIANT_BOOL arbitrary = VARIANT_FALSE;
  ASSERT_EQ(S_OK, segments->IsArbSegment(1, &arbitrary));
  EXPECT_EQ(VARIANT_TRUE, arbitrary);
  LONG n = -1;
  ASSERT_EQ(S_OK, wave->get_DataPoints(&n));
  EXPECT_EQ(0, n);
}

TEST_F(WaveDataTest, ReplaceReportsOneChangeAndKeepsTheDocumentWhenThePointsAreRefused) {
  SineAndSquare();
  DocumentEvents events;
  events.Connect(wave);
  ASSERT_EQ(S_OK, wave->Replace(0, 30, PointsVariant({5, 6})));
  EXPECT_EQ((std::vector<std::string>{"Changed(0,0)"}), events.events);
  events.events.clear();

  CComVariant text(u"not points");
  EXPECT_TRUE(FAILED(wave->Replace(0, 1, text)));
  EXPECT_EQ((std::vector<LONG>{5, 6}), Points());
  EXPECT_TRUE(events.events.empty());
  // The refused edit's bracket left no undo step behind.
  EXPECT_EQ(VARIANT_FALSE, CanUndo().second);
}

TEST_F(WaveDataTest, PointsAndDataPointsPuts) {
  SineAndSquare();
  ASSERT_EQ(S_OK, wave->put_Points(PointsVariant({0, 100})));
  EXPECT_EQ((std::vector<LONG>{-2}), Shape());
  DocumentEvents events;
  events.Connect(wave);
  ASSERT_EQ(S_OK, wave->put_DataPoints(2));
  EXPECT_TRUE(events.events.empty());
  ASSERT_EQ(S_OK, wave->put_DataPoints(5));
  EXPECT_EQ((std::vector<LONG>{0, 25, 50, 75, 100}), Points());
  EXPECT_EQ((std::vector<LONG>{-5}), Shape());
  // Beyond the largest document nothing changes.
  EXPECT_EQ(E_OUTOFMEMORY, wave->put_DataPoints(kVlrMaxPoints + 1));
  EXPECT_EQ((std::vector<LONG>{0, 25, 50, 75, 100}), Points());
}

TEST_F(WaveDataTest, CloneIsAnIndependentUnnamedCopy) {
  SineAndSquare();
  CComBSTR name(u"Wave1");
  impl->SetName(name);
  CComPtr<IVlrWaveData> copy;
  CComBSTR unused(u"ignored");
  ASSERT_EQ(S_OK, wave->Clone(unused, &copy));
  CComBSTR copyName;
  ASSERT_EQ(S_OK, copy->get_Name(&copyName));
  EXPECT_EQ(0u, copyName.Length());
  CComVariant copied;
  ASSERT_EQ(S_OK, copy->get_Points(&copied));
  EXPECT_EQ(all, PointsOf(&copied));
  ASSERT_EQ(S_OK, copy->Replace(0, 30, PointsVariant({1})));
  EXPECT_EQ(all, Points());
  CComBSTR action;
  VARIANT_BOOL can = 7;
  ASSERT_EQ(S_OK, copy->get_CanUndo(&action, &can));
  EXPECT_EQ(VARIANT_FALSE, can);
  EXPECT_EQ(E_POINTER, wave->Clone(unused, nullptr));
}

TEST_F(WaveDataTest, UndoAndRedoExchangeWholeCollections) {
  SineAndSquare();
  CComPtr<IVlrSegments> before;
  wave->get_Segments(&before);
  CComBSTR lineDraw(u"Line Draw");
  ASSERT_EQ(S_OK, wave->CheckPointPush(lineDraw));
  ASSERT_EQ(S_OK, wave->Replace(3, 12, PointsVariant({7, 7})));
  ASSERT_EQ(S_OK, wave->CheckPointPop(0));
  const std::vector<LONG> edited = Points();
  EXPECT_EQ(std::make_pair(std::u16string(u"Line Draw"), VARIANT_TRUE), CanUndo());
  EXPECT_EQ(VARIANT_FALSE, CanRedo().second);

  DocumentEvents events;
  events.Connect(wave);
  ASSERT_EQ(S_OK, wave->Undo());
  EXPECT_EQ((std::vector<std::string>{"Changed(0,0)"}), events.events);
  EXPECT_EQ(all, Points());
  EXPECT_EQ(VARIANT_FALSE, CanUndo().second);
  EXPECT_EQ(std::make_pair(std::u16string(u"Line Draw"), VARIANT_TRUE), CanRedo());
  CComPtr<IVlrSegments> after;
  wave->get_Segments(&after);
  EXPECT_NE(before.get(), after.get());

  ASSERT_EQ(S_OK, wave->Redo());
  EXPECT_EQ(edited, Points());
  EXPECT_EQ(std::make_pair(std::u16string(u"Line Draw"), VARIANT_TRUE), CanUndo());
  EXPECT_EQ(VARIANT_FALSE, CanRedo().second);

  // A new edit after an undo leaves nothing to redo.
  ASSERT_EQ(S_OK, wave->Undo());
  ASSERT_EQ(S_OK, wave->Replace(0, 1, PointsVariant({9})));
  EXPECT_EQ(VARIANT_FALSE, CanRedo().second);
  EXPECT_EQ(VARIANT_TRUE, CanUndo().second);
}

TEST_F(WaveDataTest, BracketsNameAndClearTheUndoStep) {
  SineAndSquare();
  // The collection's own bracket names a direct Add.
  EXPECT_EQ(VARIANT_TRUE, CanUndo().second);
  ASSERT_EQ(S_OK, wave->Replace(0, 1, PointsVariant({9})));
  ASSERT_EQ(S_OK, wave->Undo());
  ASSERT_EQ(VARIANT_TRUE, CanRedo().second);

  // An empty outermost bracket clears the undo step and keeps the redo step.
  ASSERT_EQ(S_OK, wave->Redo());
  ASSERT_EQ(VARIANT_TRUE, CanUndo().second);
  CComBSTR x(u"X");
  ASSERT_EQ(S_OK, wave->CheckPointPush(x));
  ASSERT_EQ(S_OK, wave->CheckPointPop(0));
  EXPECT_EQ(std::make_pair(std::u16string(), VARIANT_FALSE), CanUndo());

  ASSERT_EQ(S_OK, wave->Replace(0, 1, PointsVariant({8})));
  ASSERT_EQ(S_OK, wave->Undo());
  ASSERT_EQ(S_OK, wave->CheckPointPush(x));
  ASSERT_EQ(S_OK, wave->CheckPointPop(0));
  EXPECT_EQ(VARIANT_TRUE, CanRedo().second);

  ASSERT_EQ(S_OK, wave->ClearUndoRedo());
  EXPECT_EQ(VARIANT_FALSE, CanUndo().second);
  EXPECT_EQ(VARIANT_FALSE, CanRedo().second);

  // Nothing to undo: S_OK and no event.
  DocumentEvents events;
  events.Connect(wave);
  ASSERT_EQ(S_OK, wave->Undo());
  ASSERT_EQ(S_OK, wave->Redo());
  EXPECT_TRUE(events.events.empty());

  BSTR ignored = nullptr;
  EXPECT_EQ(E_POINTER, wave->get_CanUndo(&ignored, nullptr));
  EXPECT_EQ(E_POINTER, wave->get_CanRedo(nullptr, nullptr));
  VARIANT_BOOL can = 7;
  EXPECT_EQ(S_OK, wave->get_CanUndo(nullptr, &can));
}

TEST_F(WaveDataTest, AChangeOutsideAnyBracketLeavesNoStep) {
  SineAndSquare();
  ASSERT_EQ(S_OK, wave->ClearUndoRedo());
  CComPtr<IVlrSegments> segments;
  wave->get_Segments(&segments);
  ASSERT_EQ(S_OK, segments->FreezeEvents(VARIANT_TRUE));
  ASSERT_EQ(S_OK, sine->put_DataPoints(3));  // the given object, not the held clone: no change
  CComPtr<IVlrInsertableSegment> held;
  ASSERT_EQ(S_OK, segments->get_Item(1, &held));
  ASSERT_EQ(S_OK, held->put_DataPoints(4));
  ASSERT_EQ(S_OK, wave->ClearUndoRedo());
  ASSERT_EQ(S_OK, segments->FreezeEvents(VARIANT_FALSE));
  EXPECT_EQ(VARIANT_FALSE, CanUndo().second);
  ASSERT_EQ(S_OK, wave->Undo());
  CComPtr<IVlrSegments> still;
  ASSERT_EQ(S_OK, wave->get_Segments(&still));
  EXPECT_EQ(segments.get(), still.get());
}

TEST_F(WaveDataTest, WithUndoOffOnlyTheDepthIsCounted) {
  impl->SetUndoRedoEnabled(FALSE);
  SineAndSquare();
  ASSERT_EQ(S_OK, wave->Replace(0, 5, PointsVariant({1})));
  EXPECT_EQ(std::make_pair(std::u16string(), VARIANT_FALSE), CanUndo());
  EXPECT_EQ(std::make_pair(std::u16string(), VARIANT_FALSE), CanRedo());
}

TEST_F(WaveDataTest, APropertyChangeOfAHeldSegmentIsNamedPut) {
  SineAndSquare();
  CComPtr<IVlrSegments> segments;
  wave->get_Segments(&segments);
  CComPtr<IVlrInsertableSegment> held;
  ASSERT_EQ(S_OK, segments->get_Item(2, &held));
  ASSERT_EQ(S_OK, held->put_Amplitude(0.25));
  EXPECT_EQ(std::make_pair(std::u16string(u"put"), VARIANT_TRUE), CanUndo());
  ASSERT_EQ(S_OK, wave->Undo());
  EXPECT_EQ(all, Points());
}

}  // namespace
