// The rubber band and the thumbnail zoom box: XOR figures that leave the screen as it was when
// drawn twice, the normalised rectangle, and the thumbnail box's hit test and drag.
#include "thumbnail_zoom_box.h"
#include "view_test_support.h"
#include "zoom_box.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);

// The device rectangle GDI fills for a logical rectangle: corners converted, right and bottom
// excluded.
RECT DeviceBox(HDC dc, const RECT& logical) {
  // The y axis is flipped, so a logical top of 900 becomes the smaller row; smaller and larger
  // values are therefore picked again after the conversion.
  POINT c[2] = {{logical.left, logical.top}, {logical.right, logical.bottom}};
  LPtoDP(dc, c, 2);
  return RECT{std::min(c[0].x, c[1].x), std::min(c[0].y, c[1].y), std::max(c[0].x, c[1].x), std::max(c[0].y, c[1].y)};
}

TEST(RubberBand, RectangleIsNormalisedAndXorDrawnTwiceRestoresTheScreen) {
  VlrViewData model;
  TestView view{&model};
  model.Reset(&view);
  model.SetDeviceSize(601, 301);
  model.RecalcScales();
  // Three different channel values give each channel its own XOR result: 200 ^ 10 = 194, 200 ^ 20
  // = 220 and 200 ^ 30 = 214.
  TestCanvas canvas(601, 301, RGB(10, 20, 30));
  canvas.Map(model);
  VlrZoomBox band;
  ASSERT_EQ(S_OK, band.Initialize(&model, &view));
  const std::vector<COLORREF> before = canvas.Pixels();

  band.SetShape(VlrZoomBox::kRectangle);
  band.SetAnchor(100, 500);
  band.SetCurrent(40, 900);
  // Left is the smaller x and top the larger y, whichever way the mouse went from the anchor.
  EXPECT_EQ((RECT{40, 900, 100, 500}), band.GetNormalizedRect());
  ASSERT_EQ(S_OK, band.Show(canvas.dc()));
  EXPECT_EQ(TRUE, band.Drawn);
  const RECT d = DeviceBox(canvas.dc(), band.GetNormalizedRect());
  std::vector<COLORREF> px = canvas.Pixels();
  const COLORREF mixed = RGB(200 ^ 10, 200 ^ 20, 200 ^ 30);
  const int midX = (d.left + d.right) / 2, midY = (d.top + d.bottom) / 2;
  EXPECT_EQ(mixed, canvas.At(px, d.left, midY));
  EXPECT_EQ(mixed, canvas.At(px, d.right - 1, midY));
  EXPECT_EQ(mixed, canvas.At(px, midX, d.top));
  EXPECT_EQ(mixed, canvas.At(px, midX, d.bottom - 1));
  EXPECT_EQ(RGB(10, 20, 30), canvas.At(px, midX, midY));  // the black brush leaves the inside
  EXPECT_EQ(RGB(10, 20, 30), canvas.At(px, d.right, midY));
  // Show has to put the drawing mode back, or later drawing on this context would mix with the
  // background.
  EXPECT_EQ(R2_COPYPEN, GetROP2(canvas.dc()));
  ASSERT_EQ(S_OK, band.Hide(canvas.dc()));
  EXPECT_EQ(before, canvas.Pixels());

  // A line follows the mouse: each move removes the old figure first.
  band.SetShape(VlrZoomBox::kLine);
  band.SetAnchor(0, 0);
  // One Hide at the end restores the screen only if each move removed the line before it. The
  // anchor's pixel alone cannot show this, since three XORs give the same colour as one.
  for (POINT p : {POINT{1500, 1000}, POINT{2999, 2047}, POINT{300, 10}}) ASSERT_EQ(S_OK, band.MoveTo(canvas.dc(), p.x, p.y));
  px = canvas.Pixels();
  EXPECT_NE(before, px);
  EXPECT_EQ(mixed, canvas.At(px, 0, 300));  // the anchor's pixel
  ASSERT_EQ(S_OK, band.Hide(canvas.dc()));
  EXPECT_EQ(before, canvas.Pixels());

  band.SetEnabled(FALSE);
  // Being disabled is no error: the call succeeds and draws nothing. A missing Initialize is one,
  // and Drawn stays FALSE there as well.
  ASSERT_EQ(S_OK, band.Show(canvas.dc()));
  EXPECT_EQ(FALSE, band.Drawn);
  VlrZoomBox unbound;
  EXPECT_EQ(E_UNEXPECTED, unbound.Show(canvas.dc()));
  EXPECT_EQ(FALSE, unbound.Drawn);
}

// A thumbnail whose logical units are its pixels: 3000 indexes over 3000 x 2049 pixels.
class ThumbnailBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.Reset(&view);
    // Set before the scales are computed: indexes 0..2999 over 3000 pixels make one index one
    // logical unit and one pixel.
    model.ZoomRight = 2999;
    model.SetDeviceSize(3000, 2049);
    model.RecalcScales();
    canvas.Map(model);
    ASSERT_EQ(S_OK, box.Initialize(&model, &view));
  }
  // Device point of a logical point on this mapping.
  static POINT Device(LONG x, LONG y) { return POINT{x, 2048 - y}; }
  VlrViewData model;
  TestView view{&model};
  // Covers only the upper left corner of the client, so a box whose pixels are read must lie at
  // small x and high y.
  TestCanvas canvas{64, 64};
  CVlrThumbnailZoomBox box;
};

TEST_F(ThumbnailBoxTest, BoxFollowsItsWaveDataRectangle) {
  // Both pairs are given in reverse and stored sorted. The logical box follows only at
  // RecalcZoomBox: (0.5 + 1) x 1024 = 1536 and (-0.5 + 1) x 1024 = 512.
  box.SetWaveRect(150, 50, 0.5, -0.5);
  EXPECT_EQ(50, box.WaveRect.left);
  EXPECT_EQ(150, box.WaveRect.right);
  EXPECT_EQ(-0.5, box.WaveRect.bottom);
  EXPECT_EQ(0.5, box.WaveRect.top);
  EXPECT_EQ(TRUE, box.Dirty);
  ASSERT_EQ(S_OK, box.RecalcZoomBox(canvas.dc()));
  EXPECT_EQ((RECT{50, 1536, 150, 512}), box.LogicalRect);

  box.m_nRecalcZoomBoxFrom = 2;
  EXPECT_EQ(E_UNEXPECTED, box.RecalcZoomBox(canvas.dc()));
  EXPECT_EQ(u"Unrecognized value for m_nRecalcZoomBoxFrom [2] - unable to calculate ZoomBox", TakeErrorText());
  EXPECT_EQ(FALSE, box.Dirty);
}

TEST_F(ThumbnailBoxTest, DrawnTwiceRestoresAndDisabledBoxStoresNothing) {
  const std::vector<COLORREF> before = canvas.Pixels();
  // Logical 0..30 by 2017..2047: the pixels 0..30 by 1..31.
  ASSERT_EQ(S_OK, box.SetZoomBox(canvas.dc(), 0, 30, 2017 / 1024.0 - 1, 2047 / 1024.0 - 1));
  EXPECT_EQ((RECT{0, 2047, 30, 2017}), box.LogicalRect);
  EXPECT_EQ(TRUE, box.Drawn);
  std::vector<COLORREF> px = canvas.Pixels();
  // On black, XOR shows the pen's own colour. The box's upper edge is row 2048 - 2047 = 1.
  EXPECT_EQ(RGB(128, 255, 128), canvas.At(px, 0, 10));
  EXPECT_EQ(RGB(128, 255, 128), canvas.At(px, 10, 1));
  EXPECT_EQ(kBlack, canvas.At(px, 10, 10));
  ASSERT_EQ(S_OK, box.Hide(canvas.dc()));
  EXPECT_EQ(before, canvas.Pixels());

  // While disabled, SetZoomBox succeeds but keeps the old rectangle, which after enabling is
  // recalculated to the same logical box as before.
  box.SetEnabled(FALSE);
  ASSERT_EQ(S_OK, box.SetZoomBox(canvas.dc(), 5, 10, 0.0, 0.5));
  EXPECT_EQ(0, box.WaveRect.left);
  EXPECT_EQ(30, box.WaveRect.right);
  EXPECT_EQ(FALSE, box.Drawn);
  box.SetEnabled(TRUE);
  ASSERT_EQ(S_OK, box.RecalcZoomBox(canvas.dc()));
  ASSERT_EQ(S_OK, box.Show(canvas.dc()));
  EXPECT_EQ((RECT{0, 2047, 30, 2017}), box.LogicalRect);
  EXPECT_EQ(RGB(128, 255, 128), canvas.At(canvas.Pixels(), 0, 10));
}

TEST_F(ThumbnailBoxTest, HitTestLeavesTheRightAndHigherEdgeOutside) {
  box.LogicalRect = {100, 300, 200, 100};
  struct Case {
    LONG x, y;
    // Inside means x from 100 to 199 and y from 100 to 299. Both hit tests must agree, the second
    // after converting the point back from device units.
    BOOL in;
  } cases[] = {{100, 100, TRUE}, {199, 299, TRUE}, {150, 200, TRUE}, {200, 150, FALSE},
               {150, 300, FALSE}, {99, 150, FALSE}, {150, 99, FALSE}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.in, box.HitTest(c.x, c.y)) << c.x << "," << c.y;
    const POINT d = Device(c.x, c.y);
    EXPECT_EQ(c.in, box.HitTestDevice(canvas.dc(), d.x, d.y)) << c.x << "," << c.y;
  }
  EXPECT_EQ(FALSE, box.HitTestDevice(nullptr, 150, 200));
  EXPECT_EQ(u"Unable to convert device coordinate to logical coordinate", TakeErrorText());
}

TEST_F(ThumbnailBoxTest, DragCentresOnAClickOutsideAndKeepsTheGripInside) {
  box.SetWaveRect(0, 299, -1.0, 199 / 1024.0 - 1);
  ASSERT_EQ(S_OK, box.RecalcZoomBox(canvas.dc()));
  ASSERT_EQ((RECT{0, 199, 299, 0}), box.LogicalRect);  // 300 x 200 logical units
  const VlrWaveRect set = box.WaveRect;

  // Centring here would push the right edge about 140 units past 2999 and the lower edge below 0,
  // so the box is shifted to 2700 and 0. The offset is taken after the shift: 2990 - 2700 = 290
  // and 10 - 0 = 10.
  POINT d = Device(2990, 10);
  ASSERT_EQ(S_OK, box.MovementStart(canvas.dc(), d.x, d.y));
  EXPECT_EQ((RECT{2700, 199, 2999, 0}), box.LogicalRect);  // centred, then shifted inside
  EXPECT_EQ((POINT{2990, 10}), box.DragAnchor);
  EXPECT_EQ((POINT{290, 10}), box.DragOffset);

  // The lower left corner is the mouse less the offset: 1000 - 290 = 710 and 500 - 10 = 490. The
  // box is then held inside 0..2999 by 0..2047 with its size kept, so a mouse at y 3000 leaves the
  // top at 2047.
  struct Move {
    POINT mouse;
    RECT box;
  } moves[] = {
      {{1000, 500}, {710, 689, 1009, 490}},    // exactly the mouse's movement
      {{1001, 499}, {711, 688, 1010, 489}},
      {{-500, 3000}, {0, 2047, 299, 1848}},    // stopped at the left and top edges
      {{2995, -40}, {2700, 199, 2999, 0}},     // and at the right and bottom ones
  };
  for (const Move& m : moves) {
    d = Device(m.mouse.x, m.mouse.y);
    ASSERT_EQ(S_OK, box.MoveToMouseDeviceCoord(canvas.dc(), d.x, d.y));
    EXPECT_EQ(m.box, box.LogicalRect) << m.mouse.x << "," << m.mouse.y;
    EXPECT_EQ(set.right, box.WaveRect.right);  // not while dragging
  }
  // Returns to the upper left corner, so that the rectangle stored by MovementDone differs in
  // height from the one set before the drag.
  d = Device(-500, 3000);
  ASSERT_EQ(S_OK, box.MoveToMouseDeviceCoord(canvas.dc(), d.x, d.y));
  ASSERT_EQ(S_OK, box.MovementDone());
  EXPECT_EQ(0, box.WaveRect.left);
  EXPECT_EQ(299, box.WaveRect.right);
  EXPECT_DOUBLE_EQ(1848 / 1024.0 - 1, box.WaveRect.bottom);
  EXPECT_DOUBLE_EQ(2047 / 1024.0 - 1, box.WaveRect.top);

  // A drag that starts inside keeps its grip point.
  d = Device(100, 1900);
  ASSERT_EQ(S_OK, box.MovementStart(canvas.dc(), d.x, d.y));
  EXPECT_EQ((RECT{0, 2047, 299, 1848}), box.LogicalRect);
  EXPECT_EQ((POINT{100, 52}), box.DragOffset);
  box.Hide(canvas.dc());
}

TEST_F(ThumbnailBoxTest, DragNeedsTheViewAndTheModel) {
  CVlrThumbnailZoomBox lone;
  VlrViewData other;
  ASSERT_EQ(S_OK, lone.Initialize(&other, nullptr));
  EXPECT_EQ(E_UNEXPECTED, lone.MovementStart(canvas.dc(), 1, 1));
  EXPECT_EQ(E_UNEXPECTED, lone.MoveToMouseDeviceCoord(canvas.dc(), 1, 1));
  // The enabled flag is looked at before the view: the call that failed above now succeeds
  // although the view is still missing.
  lone.SetEnabled(FALSE);
  EXPECT_EQ(S_OK, lone.MovementStart(canvas.dc(), 1, 1));
  CVlrThumbnailZoomBox unbound;
  EXPECT_EQ(E_UNEXPECTED, unbound.MovementDone());
  EXPECT_EQ(E_UNEXPECTED, unbound.Draw(canvas.dc()));
  EXPECT_EQ(FALSE, unbound.HitTestDevice(canvas.dc(), 1, 1));
}

}  // namespace
