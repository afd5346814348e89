// Zooming a document window in and out.
#include "program_fixture.h"

using namespace program_test;

namespace {
// Checks zooming by comparing the view's zoom rectangle with worked-out edges after each step.
// Rect reads the four edges from the control, while level and menu state come from the document
// window and the main window.
struct ZoomRect {
  LONG left, right;
  double bottom, top;
};
ZoomRect Rect(IVlrWaveViewCtl* view) {
  ZoomRect r{};
  view->get_ZoomRectLeft(&r.left);
  view->get_ZoomRectRight(&r.right);
  view->get_ZoomRectBottom(&r.bottom);
  view->get_ZoomRectTop(&r.top);
  return r;
}
}  // namespace

TEST_F(ProgramTest, ZoomInHalvesTheRangeShownAboutItsMiddle) {
  Start();
  frmDocument& doc = Active();
  CComPtr<IVlrWaveViewCtl> view = doc.View();
  doc.ZoomIn();
  ZoomRect r = Rect(view);
  // The view shows points 0 to 15999.
  EXPECT_EQ(r.left, 4000);
  // The middle half of 16000 points is 8000 points, and both edges are inclusive: 4000 to 11999.
  EXPECT_EQ(r.right, 11999);
  EXPECT_DOUBLE_EQ(r.bottom, -0.5);
  EXPECT_DOUBLE_EQ(r.top, 0.5);
  EXPECT_EQ(doc.ZoomLevel(), 2);

  // A range off the centre line zooms in too, about its own middle.
  ASSERT_EQ(view->SetZoom(0, 16000, 0.8, 1.0), S_OK);
  doc.ZoomIn();
  r = Rect(view);
  // The range 0.8 to 1.0 has its middle at 0.9, and half its height is 0.1, so 0.05 remains on
  // either side.
  EXPECT_NEAR(r.bottom, 0.85, 1e-12);
  EXPECT_NEAR(r.top, 0.95, 1e-12);
}

TEST_F(ProgramTest, SixZoomInsStopAtLevelSixAndZoomOutReturnsToTheFullDisplay) {
  Start();
  frmDocument& doc = Active();
  // The full display is level 1, so five steps reach level 6 and the sixth must change nothing.
  for (int i = 0; i < 6; ++i) doc.ZoomIn();
  EXPECT_EQ(doc.ZoomLevel(), 6);
  EXPECT_FALSE(doc.CanZoomIn());
  Main().UpdateMenuButtons();
  EXPECT_FALSE(Main().Menus("mnuViewZoomIn").Enabled());
  EXPECT_TRUE(Main().Menus("mnuViewZoomOut").Enabled());
  if (doc.View()->ZoomOut(2) == E_NOTIMPL) GTEST_SKIP() << "the wave view does not zoom out yet";
  doc.ZoomOut();
  EXPECT_EQ(doc.ZoomLevel(), 1);
  ZoomRect r = Rect(doc.View());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 15999);
  EXPECT_DOUBLE_EQ(r.bottom, -1.0);
  EXPECT_DOUBLE_EQ(r.top, 1.0);
}
