// Application.Waveforms and the waveform items a client gets from it.
#include "program_fixture.h"

using namespace program_test;

namespace {

// Checks how a waveform item converts points in both directions, and how it behaves once the
// window behind it is gone. Doubles builds the array a client would pass in, Item fetches an item
// by window caption, and Points unpacks a returned array so that it can be compared with a plain
// vector. Both tests start the application first, since Item asks it for the window.
CComVariant Doubles(std::initializer_list<double> values) {
  CComVariant v;
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  LONG i = 0;
  for (double x : values) {
    SafeArrayPutElement(v.parray, &i, &x);
    ++i;
  }
  return v;
}

// Gives an empty vector for anything but an array. The upper bound starts at -1, so the loop does
// not run if the bounds cannot be read. Elements must be Longs, as each is copied into a LONG.
std::vector<LONG> Points(const VARIANT& v) {
  std::vector<LONG> out;
  if (!(v.vt & VT_ARRAY) || !v.parray) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    LONG x = 0;
    SafeArrayGetElement(v.parray, &i, &x);
    out.push_back(x);
  }
  return out;
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. A null result is a
// valid answer, so callers test for it.
CComPtr<_CWaveform> Item(CApplication& app, const char16_t* caption) {
  CComPtr<_CWaveform> item;
  CComBSTR name(caption);
  EXPECT_EQ(app.get_Waveforms(&name.m_str, &item), S_OK);
  return item;
}

}  // namespace

TEST_F(ProgramTest, PointsPutAsLongsComeBackAsTheyWereAndDoublesSaturate) {
  CApplication& app = Start();
  CComPtr<_CWaveform> item = Item(app, u"Waveform");
  ASSERT_NE(item, nullptr);
  const std::vector<LONG> put = {0, 1, -1, 2147483647, -2147483647, 1073741824, -5, 123456789, 42};
  CComVariant longs;
  longs.vt = VT_ARRAY | VT_I4;
  longs.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(put.size()));
  for (LONG i = 0; i < static_cast<LONG>(put.size()); ++i) SafeArrayPutElement(longs.parray, &i, const_cast<LONG*>(&put[i]));
  ASSERT_EQ(item->put_Data(longs), S_OK);
  LONG length = 0;
  item->get_Length(&length);
  EXPECT_EQ(length, 9);
  CComVariant got;
  ASSERT_EQ(item->get_Data(CComVariant(2L), &got), S_OK);
  EXPECT_EQ(Points(got), put);

  // Doubles are point values: rounded, beyond the 32-bit range saturated by sign.
  ASSERT_EQ(item->put_Data(Doubles({1e12, -1e12, 2.5, -7.6, 0.4, 1e12, 1e12, 1e12, 3.0})), S_OK);
  CComVariant after;
  item->get_Data(CComVariant(2L), &after);
  const std::vector<LONG> all = Points(after);
  ASSERT_EQ(all.size(), 18u);
  // The second put adds to the first, so its points begin at index 9. 2.5 rounds to the even 2,
  // and the negative limit is -2147483647, not -2147483648.
  EXPECT_EQ(std::vector<LONG>(all.begin() + 9, all.begin() + 14),
            (std::vector<LONG>{2147483647, -2147483647, 2, -8, 0}));

  // As doubles: fractions of full scale.
  CComVariant fractions;
  ASSERT_EQ(item->get_Data(CComVariant(1L), &fractions), S_OK);
  ASSERT_TRUE(fractions.vt & VT_ARRAY);
  // Index 3 holds 2147483647, the largest point, which has to read as 1.0.
  LONG i = 3;
  double full = 0;
  SafeArrayGetElement(fractions.parray, &i, &full);
  EXPECT_NEAR(full, 1.0, 1e-9);
  CComVariant none;
  item->get_Data(CComVariant(7L), &none);
  EXPECT_EQ(none.vt, VT_EMPTY);
}

TEST_F(ProgramTest, AnItemWhoseWindowClosedFailsWithAReportAndAnUnknownCaptionGivesNothing) {
  CApplication& app = Start({"Waveform", "Second"});
  EXPECT_EQ(Item(app, u"Nothing"), nullptr);
  EXPECT_TRUE(answerer_->boxes.empty());
  CComPtr<_CWaveform> item = Item(app, u"Second");
  ASSERT_NE(item, nullptr);
  VARIANT_BOOL active = VARIANT_FALSE;
  item->get_Active(&active);
  EXPECT_EQ(active, VARIANT_TRUE);
  app.UnloadDoc(*app.DocumentWindows()[1]);
  answerer_->ThenButton(IDOK);
  // Starts at -1 so that the 0 expected below must have been written by the failing call.
  LONG length = -1;
  item->get_Length(&length);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_NE(answerer_->boxes[0].text.find("Waveforms.Length()"), std::string::npos) << answerer_->boxes[0].text;
}
