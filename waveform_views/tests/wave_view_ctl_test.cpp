// The wave view control as its containers meet it: created by ProgID from the registered
// library, its properties, its stream, its registration and its property notifications.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../platform/atl/tests/propnotify_sink.h"
#include "../../platform/atl/tests/registry_snapshot.h"
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "stream.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

// Checks the wave view control from outside, through its COM interfaces. The fixture registers the
// library and creates a fresh control for each test, so no test sees properties set on another's
// view. Most checks put or get a property and compare the HRESULT. Where a call is refused,
// ErrorText then fetches the thread's COM error object, and since GetErrorInfo also clears that
// object, the text has to be read once, right after the failing call. The remaining tests cover
// notifications, the saved stream, registry entries, property browsing and the rules between an
// editable view and a thumbnail.
std::string ErrorText() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  CComBSTR text;
  info->GetDescription(&text);
  return text ? std::string(text.m_str, text.m_str + text.Length()) : std::string();
}

// Holds one control per test. Further controls come from NewView, and the locals that hold them go
// out of scope when the test body returns, before TearDown closes COM.
class WaveView : public ::testing::Test {
 protected:
  // Registration comes first because NewView finds the class by its ProgID in the registry. A
  // failed ASSERT here ends the set-up, and the test body is then not run.
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    view = NewView();
    ASSERT_TRUE(view);
  }
  // The interface pointer has to be dropped while COM is still initialized. Left to the fixture's
  // destructor, the release would come after CoUninitialize.
  void TearDown() override {
    view.Release();
    CoUninitialize();
  }
  // Reports failure as an empty pointer and not as an HRESULT: an unknown ProgID returns early,
  // and a failed CoCreateInstance leaves v null. SetUp asserts on the result.
  static CComPtr<IVlrWaveViewCtl> NewView() {
    CLSID clsid{};
    CComPtr<IVlrWaveViewCtl> v;
    if (FAILED(CLSIDFromProgID(u"VlrWaveformEditor.VlrWaveViewCtl", &clsid))) return v;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IVlrWaveViewCtl, reinterpret_cast<void**>(&v));
    return v;
  }
  CComPtr<IVlrWaveViewCtl> view;
};

TEST_F(WaveView, NewViewHasTheDocumentedDefaults) {
  LONG l = 0;
  double d = 0.0;
  VARIANT_BOOL b = 0;
  OLE_COLOR c = 0;
  // Pairing a pointer to the getter with the expected value lets one loop cover the properties of
  // a type, and the name tells which row failed.
  struct LongCase {
    HRESULT (IVlrWaveViewCtl::*get)(LONG*);
    LONG expected;
    const char* name;
  };
  // The default zoom rectangle spans the whole display. Its bounds are inclusive point indexes, so
  // 200 points give 0 to 199.
  const LongCase longs[] = {
      {&IVlrWaveViewCtl::get_DisplayNumPoints, 200, "DisplayNumPoints"},
      {&IVlrWaveViewCtl::get_ZoomRectLeft, 0, "ZoomRectLeft"},
      {&IVlrWaveViewCtl::get_ZoomRectRight, 199, "ZoomRectRight"},
      {&IVlrWaveViewCtl::get_NumQuantizationBits, 12, "NumQuantizationBits"},
      {&IVlrWaveViewCtl::get_NumXGridLines, 10, "NumXGridLines"},
      {&IVlrWaveViewCtl::get_NumYGridLines, 8, "NumYGridLines"},
      {&IVlrWaveViewCtl::get_WaveformStyle, 0, "WaveformStyle"},
      {&IVlrWaveViewCtl::get_NumPixelsPerDot, 3, "NumPixelsPerDot"},
  };
  for (const LongCase& k : longs) {
    // The member pointer is applied to the raw interface pointer, which is why operator-> is
    // called by name. ASSERT on the HRESULT keeps a failed getter from having the previous row's
    // value compared.
    ASSERT_EQ(S_OK, (view.operator->()->*k.get)(&l)) << k.name;
    EXPECT_EQ(k.expected, l) << k.name;
  }
  struct BoolCase {
    HRESULT (IVlrWaveViewCtl::*get)(VARIANT_BOOL*);
    VARIANT_BOOL expected;
    const char* name;
  };
  const BoolCase bools[] = {
      {&IVlrWaveViewCtl::get_RestrictToQuantizationLevels, VARIANT_TRUE, "Restrict"},
      {&IVlrWaveViewCtl::get_DisplayWidthEqualsDocWidth, VARIANT_TRUE, "DisplayWidthEqualsDocWidth"},
      {&IVlrWaveViewCtl::get_GridEnabled, VARIANT_TRUE, "GridEnabled"},
      {&IVlrWaveViewCtl::get_XMarkersEnabled, VARIANT_FALSE, "XMarkersEnabled"},
      {&IVlrWaveViewCtl::get_YMarkersEnabled, VARIANT_FALSE, "YMarkersEnabled"},
      {&IVlrWaveViewCtl::get_CursorEnabled, VARIANT_FALSE, "CursorEnabled"},
      {&IVlrWaveViewCtl::get_ThumbnailZoomBoxEnabled, VARIANT_TRUE, "ThumbnailZoomBoxEnabled"},
      {&IVlrWaveViewCtl::get_AttachToThumbnailEnabled, VARIANT_TRUE, "AttachToThumbnailEnabled"},
      {&IVlrWaveViewCtl::get_ConfineDrawingToMarkers, VARIANT_FALSE, "ConfineDrawingToMarkers"},
      {&IVlrWaveViewCtl::get_PropertyCheckingEnabled, VARIANT_TRUE, "PropertyCheckingEnabled"},
  };
  for (const BoolCase& k : bools) {
    ASSERT_EQ(S_OK, (view.operator->()->*k.get)(&b)) << k.name;
    EXPECT_EQ(k.expected, b) << k.name;
  }
  struct ColorCase {
    HRESULT (IVlrWaveViewCtl::*get)(OLE_COLOR*);
    OLE_COLOR expected;
    const char* name;
  };
  // Colours are laid out as 0x00BBGGRR, red in the lowest byte. ForeColor 0x0000FFFF is therefore
  // full red plus full green, which is yellow, and MarkerColor 0x00FFFF00 is cyan.
  const ColorCase colors[] = {
      {&IVlrWaveViewCtl::get_BackColor, 0x00000000, "BackColor"},
      {&IVlrWaveViewCtl::get_ForeColor, 0x0000FFFF, "ForeColor"},
      {&IVlrWaveViewCtl::get_GridColor, 0x007F7F7F, "GridColor"},
      {&IVlrWaveViewCtl::get_MarkerColor, 0x00FFFF00, "MarkerColor"},
      {&IVlrWaveViewCtl::get_CursorColor, 0x007F7FFF, "CursorColor"},
      {&IVlrWaveViewCtl::get_RubberBandColor, 0x00C8C8C8, "RubberBandColor"},
      {&IVlrWaveViewCtl::get_ThumbnailZoomBoxColor, 0x0080FF80, "ThumbnailZoomBoxColor"},
  };
  for (const ColorCase& k : colors) {
    ASSERT_EQ(S_OK, (view.operator->()->*k.get)(&c)) << k.name;
    EXPECT_EQ(k.expected, c) << k.name;
  }
  // Exact comparison of doubles is sound here because -1.0 and 1.0 have exact binary
  // representations.
  ASSERT_EQ(S_OK, view->get_DisplayYMin(&d));
  EXPECT_EQ(-1.0, d);
  ASSERT_EQ(S_OK, view->get_DisplayYMax(&d));
  EXPECT_EQ(1.0, d);
  ASSERT_EQ(S_OK, view->get_ZoomRectBottom(&d));
  EXPECT_EQ(-1.0, d);
  ASSERT_EQ(S_OK, view->get_ZoomRectTop(&d));
  EXPECT_EQ(1.0, d);
  WaveformEditingMode mode{};
  ASSERT_EQ(S_OK, view->get_Mode(&mode));
  EXPECT_EQ(dtEditingModeEditSelect, mode);
  WaveformViewType type{};
  ASSERT_EQ(S_OK, view->get_Type(&type));
  EXPECT_EQ(dtViewTypeEditable, type);
  // A null out pointer is answered with an error code and a description, like a refused value.
  EXPECT_EQ(E_POINTER, view->get_DisplayNumPoints(nullptr));
  EXPECT_EQ("Invalid pointer", ErrorText());
}

TEST_F(WaveView, RefusedValuesKeepThePropertyAndSayWhy) {
  using Put = std::function<HRESULT()>;
  struct Case {
    Put put;
    HRESULT hr;
    const char* text;
  };
  IVlrWaveViewCtl* v = view;
  // The rows also fix the order of the checks. The width is locked to the document by default, yet
  // -1 and 1 are refused for their range, and only 500, which is in range, gets as far as the lock
  // and E_ACCESSDENIED. Likewise mode 6 is unknown altogether, while mode 5 exists but does not
  // suit view type 0.
  const Case cases[] = {
      {[v] { return v->put_DisplayNumPoints(-1); }, E_INVALIDARG,
       "Number of display data points specified [-1] is negative"},
      {[v] { return v->put_DisplayNumPoints(1); }, E_INVALIDARG,
       "Number of display data points specified [1] is less than minimum allowed [2]"},
      {[v] { return v->put_DisplayNumPoints(500); }, E_ACCESSDENIED,
       "Not allowed to change the number of display points when DisplayWidthEqualsDocWidth is enabled"},
      {[v] { return v->put_NumQuantizationBits(0); }, E_INVALIDARG,
       "Number of quantization bits specified [0] is less than minimum allowed [1]"},
      {[v] { return v->put_NumQuantizationBits(33); }, E_INVALIDARG,
       "Number of quantization bits specified [33] exceeds the maximum allowed [32]"},
      {[v] { return v->put_NumXGridLines(-1); }, E_INVALIDARG, "Number of X grid lines specified [-1] is negative"},
      {[v] { return v->put_NumYGridLines(-1); }, E_INVALIDARG, "Number of Y grid lines specified [-1] is negative"},
      {[v] { return v->put_NumYGridLines(6); }, E_INVALIDARG,
       "Number of Y grid lines specified [6] is not a power of two"},
      {[v] { return v->put_Mode(static_cast<WaveformEditingMode>(6)); }, E_INVALIDARG, "Unrecognized editing mode [6]"},
      {[v] { return v->put_Mode(dtEditingModeZoomBox); }, E_UNEXPECTED,
       "Editing mode [5] is not allowed for current view type [0]"},
      {[v] { return v->put_Type(static_cast<WaveformViewType>(2)); }, E_INVALIDARG, "Unrecognized view type [2]"},
      {[v] { return v->put_NumPixelsPerDot(0); }, E_INVALIDARG, "Invalid number of pixels per dot [0]"},
  };
  CComPtr<IPersistStreamInit> persist = CComPtr<IPersistStreamInit>::from(view.operator->());
  for (const Case& k : cases) {
    // Clearing the thread's error object first means that the text read below can only come from
    // this put.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(k.hr, k.put()) << k.text;
    EXPECT_EQ(k.text, ErrorText());
  }
  // After the refused puts of -1, 1 and 500 the count is still the default 200, and after -1 and 6
  // the Y grid lines are still 8.
  LONG n = 0;
  view->get_DisplayNumPoints(&n);
  EXPECT_EQ(200, n);
  view->get_NumYGridLines(&n);
  EXPECT_EQ(8, n);
  // The limits themselves are accepted, and checking off lets the locked width change.
  EXPECT_EQ(S_OK, view->put_NumQuantizationBits(1));
  EXPECT_EQ(S_OK, view->put_NumQuantizationBits(32));
  // Zero grid lines pass, although zero is not a power of two.
  EXPECT_EQ(S_OK, view->put_NumYGridLines(0));
  EXPECT_EQ(S_OK, view->put_PropertyCheckingEnabled(VARIANT_FALSE));
  EXPECT_EQ(S_OK, view->put_DisplayNumPoints(2));
  // The same put was refused with E_UNEXPECTED in the table above. With checking off, the view
  // type no longer restricts the mode.
  EXPECT_EQ(S_OK, view->put_Mode(dtEditingModeZoomBox));
  // Only VARIANT_TRUE is true.
  EXPECT_EQ(S_OK, view->put_GridEnabled(1));
  // Starts as TRUE so that a getter that wrote nothing would fail the check. The put of 1 stored
  // FALSE because VARIANT_TRUE is -1.
  VARIANT_BOOL b = VARIANT_TRUE;
  view->get_GridEnabled(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
}

TEST_F(WaveView, PutsNotifyOnceAndTheCurrentValueDoesNothing) {
  // The recorder is a local and goes away before the view does, so the connection is ended at the
  // close of the test.
  CNotifyRecorder sink;
  const DWORD cookie = sink.advise(view);
  ASSERT_NE(0u, cookie);
  // These three puts repeat the defaults: 10 lines, the gray grid colour and Edit Select. They
  // succeed without a notification.
  EXPECT_EQ(S_OK, view->put_NumXGridLines(10));
  EXPECT_EQ(S_OK, view->put_GridColor(0x007F7F7F));
  EXPECT_EQ(S_OK, view->put_Mode(dtEditingModeEditSelect));
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(S_OK, view->put_NumXGridLines(4));
  EXPECT_EQ(S_OK, view->put_GridColor(0x80000005));  // a system colour, stored translated
  EXPECT_EQ(S_OK, view->put_BackColor(0x00102030));
  // Properties 13 and 12 only announce the change. The stock BackColor, dispatch id -501, first
  // asks permission through a request and then reports the change, so it leaves two entries.
  const std::vector<std::string> expected = {"changed 13", "changed 12", "request -501", "changed -501"};
  EXPECT_EQ(expected, sink.calls);
  OLE_COLOR c = 0;
  COLORREF window = 0;
  // The window colour depends on the system's settings, so the expected value is asked of the
  // system and not written as a constant.
  ASSERT_EQ(S_OK, OleTranslateColor(0x80000005, nullptr, &window));
  view->get_GridColor(&c);
  EXPECT_EQ(window, c);
  // Only the stock colours mark the control dirty.
  CComPtr<IPersistStreamInit> persist = CComPtr<IPersistStreamInit>::from(view.operator->());
  // IsDirty answers S_OK for dirty and S_FALSE for unchanged.
  EXPECT_EQ(S_OK, persist->IsDirty());
  sink.unadvise(view, cookie);
}

TEST_F(WaveView, StreamHoldsThePropertiesInMapOrderAndLoadsBack) {
  CComPtr<IPersistStreamInit> persist = CComPtr<IPersistStreamInit>::from(view.operator->());
  // Without a site there is no ambient UserMode: the reset is done and the failure reported.
  EXPECT_TRUE(FAILED(persist->InitNew()));
  EXPECT_EQ("Unable to get ambient user mode", ErrorText());
  // The first InitNew counts as the one initialization even though it returned a failure, so a
  // second is refused.
  EXPECT_EQ(E_UNEXPECTED, persist->InitNew());
  // Both values differ from the defaults 10 and 0. Otherwise the loaded control could not be told
  // from a fresh one.
  ASSERT_EQ(S_OK, view->put_NumXGridLines(5));
  ASSERT_EQ(S_OK, view->put_WaveformStyle(2));
  CComPtr<IStream> stm;
  // TRUE makes the stream own its memory block and free it on the last release.
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stm));
  ASSERT_EQ(S_OK, persist->Save(stm, TRUE));
  STATSTG st{};
  stm->Stat(&st, STATFLAG_NONAME);
  // 12 header bytes, 25 type tags of 2 bytes (50), two doubles (16), eight booleans (16) and
  // fifteen 4-byte values (60) make 154. Adding a property to the map changes this sum.
  ASSERT_EQ(154u, st.cbSize.QuadPart);
  std::vector<BYTE> bytes(154);
  LARGE_INTEGER zero{};
  // Saving left the stream position at the end, so it has to be rewound before reading, and again
  // before the load below.
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stm->Read(bytes.data(), 154, &read);
  // Numbers are put together from single bytes, low byte first, so the check needs no aligned
  // access.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<unsigned>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(0x300u, u32(0));
  EXPECT_EQ(5080u, u32(4));
  EXPECT_EQ(5080u, u32(8));
  // The 25 properties' types, in map order.
  const VARTYPE types[] = {VT_UI4, VT_UI4, VT_I4,  VT_R8,   VT_R8,   VT_BOOL, VT_I4, VT_BOOL, VT_UI4,
                           VT_I4,  VT_I4,  VT_BOOL, VT_UI4, VT_BOOL, VT_BOOL, VT_BOOL, VT_UI4, VT_I4,
                           VT_UI4, VT_I4,  VT_BOOL, VT_BOOL, VT_UI4, VT_I4,  VT_I4};
  // The properties start after three 32-bit header numbers. The first tag is at 12 and its 4-byte
  // value at 14, so the second tag is at 18 and ForeColor's value at 20.
  size_t at = 12;
  std::vector<size_t> valueAt;
  for (VARTYPE t : types) {
    // A wrong tag would shift the offsets of what follows, so the walk stops at the first
    // mismatch.
    ASSERT_EQ(t, u16(at)) << "at " << at;
    valueAt.push_back(at + 2);
    at += 2 + (t == VT_R8 ? 8 : t == VT_BOOL ? 2 : 4);
  }
  // The last value ends exactly at the end of the stream, with nothing written after it.
  EXPECT_EQ(154u, at);
  EXPECT_EQ(0x0000FFFFu, u32(valueAt[1]));  // ForeColor
  EXPECT_EQ(200u, u32(valueAt[2]));         // DisplayNumPoints
  EXPECT_EQ(5u, u32(valueAt[9]));           // NumXGridLines
  EXPECT_EQ(1u, u32(valueAt[17]));          // Mode
  EXPECT_EQ(2u, u32(valueAt[23]));          // WaveformStyle
  EXPECT_EQ(3u, u32(valueAt[24]));          // NumPixelsPerDot

  // Loading needs a control that has not been initialized yet, and the first one has already used
  // its InitNew.
  CComPtr<IVlrWaveViewCtl> other = NewView();
  CComPtr<IPersistStreamInit> otherPersist = CComPtr<IPersistStreamInit>::from(other.operator->());
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(S_OK, otherPersist->Load(stm));
  // Load initializes the control as InitNew does, so repeating it gives the same E_UNEXPECTED.
  EXPECT_EQ(E_UNEXPECTED, otherPersist->Load(stm));
  LONG n = 0;
  other->get_NumXGridLines(&n);
  EXPECT_EQ(5, n);
  other->get_WaveformStyle(&n);
  EXPECT_EQ(2, n);
  // Values that came from the stream do not count as unsaved changes.
  EXPECT_EQ(S_FALSE, otherPersist->IsDirty());
  VARIANT_BOOL checking = 0;
  other->get_PropertyCheckingEnabled(&checking);
  EXPECT_EQ(VARIANT_TRUE, checking);
}

TEST_F(WaveView, RegisteredAsAnInsertableControl) {
  using atl_test::keyExists;
  using atl_test::stringValue;
  const std::u16string key = u"CLSID\\{F1998AFE-DDBE-11D3-BB1B-00500464D139}";
  struct Case {
    std::u16string path;
    const char16_t* value;
    std::u16string expected;
  };
  // A null value name reads the default value of the key. The subkey 1 under MiscStatus is the
  // content aspect, and its decimal 131473 is the 0x20191 that the live control reports below.
  const Case cases[] = {
      {key, nullptr, u"VlrWaveViewCtl Class"},
      {key + u"\\MiscStatus", nullptr, u"0"},
      {key + u"\\MiscStatus\\1", nullptr, u"131473"},
      {key + u"\\TypeLib", nullptr, u"{411C4241-DF28-11D3-BB1D-00500464D139}"},
      {key + u"\\Version", nullptr, u"1.0"},
      {key + u"\\ProgID", nullptr, u"VlrWaveformEditor.VlrWaveViewCtl.1"},
      {key + u"\\VersionIndependentProgID", nullptr, u"VlrWaveformEditor.VlrWaveViewCtl"},
      {key + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {u"VlrWaveformEditor.VlrWaveViewCtl", u"", u"VlrWaveViewCtl Class"},
      {u"VlrWaveformEditor.VlrWaveViewCtl\\CurVer", nullptr, u"VlrWaveformEditor.VlrWaveViewCtl.1"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.expected, stringValue(HKEY_CLASSES_ROOT, k.path.c_str(), k.value)) << to_utf8(k.path);
  // The library's path differs from one machine to another, so it is read back from the registry
  // and the bitmap and icon entries are compared with it.
  const std::u16string module = stringValue(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), nullptr);
  EXPECT_EQ(module + u", 1", stringValue(HKEY_CLASSES_ROOT, (key + u"\\ToolboxBitmap32").c_str(), nullptr));
  EXPECT_EQ(module + u", 201", stringValue(HKEY_CLASSES_ROOT, (key + u"\\DefaultIcon").c_str(), nullptr));
  // These keys say what they have to say by existing, so no value is read from them.
  for (const std::u16string& sub : {key + u"\\Control", key + u"\\Insertable", key + u"\\Programmable",
                                   std::u16string(u"VlrWaveformEditor.VlrWaveViewCtl.1\\Insertable")})
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, sub.c_str())) << to_utf8(sub);
  CComPtr<IOleObject> ole = CComPtr<IOleObject>::from(view.operator->());
  DWORD misc = 0;
  ASSERT_EQ(S_OK, ole->GetMiscStatus(DVASPECT_CONTENT, &misc));
  EXPECT_EQ(0x20191u, misc);
}

TEST_F(WaveView, BrowsingNamesTheEnumeratedValues) {
  CComPtr<IPerPropertyBrowsing> browse = CComPtr<IPerPropertyBrowsing>::from(view.operator->());
  CComBSTR text;
  // The string describes the current value, which on a new view is the default mode 1.
  ASSERT_EQ(S_OK, browse->GetDisplayString(0x0025, &text));
  EXPECT_EQ(std::u16string(u"1 - Edit Select"), std::u16string(text.m_str, text.Length()));
  CComBSTR none;
  // A property without named values answers S_FALSE, which is a success code, so FAILED would not
  // catch it.
  EXPECT_EQ(S_FALSE, browse->GetDisplayString(0x0003, &none));
  CALPOLESTR strings{};
  CADWORD cookies{};
  ASSERT_EQ(S_OK, browse->GetPredefinedStrings(0x0032, &strings, &cookies));
  ASSERT_EQ(3u, strings.cElems);
  ASSERT_EQ(3u, cookies.cElems);
  EXPECT_EQ(std::u16string(u"2 - Dots and Lines"), std::u16string(strings.pElems[2]));
  // The caller owns what came back: the strings one by one, then the two arrays that held the
  // strings and the cookies.
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(S_OK, browse->GetPredefinedValue(0x0028, 1, &value));
  EXPECT_EQ(VT_I4, value.vt);
  EXPECT_EQ(1, value.lVal);
  EXPECT_EQ(E_INVALIDARG, browse->GetPredefinedValue(0x0028, 7, &value));
  EXPECT_EQ("Property value cookie [7] not found", ErrorText());
  CLSID page{};
  EXPECT_EQ(S_OK, browse->MapPropertyToPage(DISPID_BACKCOLOR, &page));
  EXPECT_EQ(make_guid("7EBDAAE1-8120-11CF-899F-00AA00688B10"), page);
  // 0x000D is 13, the NumXGridLines id seen in the notifications: a known property without a page.
  // The id 0x0034 gets E_INVALIDARG instead.
  EXPECT_EQ(PERPROP_E_NOPAGEAVAILABLE, browse->MapPropertyToPage(0x000D, &page));
  EXPECT_EQ(E_INVALIDARG, browse->MapPropertyToPage(0x0034, &page));
  CComPtr<ISpecifyPropertyPages> pages = CComPtr<ISpecifyPropertyPages>::from(view.operator->());
  CAUUID list{};
  ASSERT_EQ(S_OK, pages->GetPages(&list));
  ASSERT_EQ(2u, list.cElems);
  EXPECT_EQ(make_guid("CCE09E78-D16E-4108-AC95-FFAC2CB7E035"), list.pElems[0]);
  EXPECT_EQ(make_guid("7EBDAAE1-8120-11CF-899F-00AA00688B10"), list.pElems[1]);
  // The page list is allocated for the caller as well.
  CoTaskMemFree(list.pElems);
}

TEST_F(WaveView, OneThumbnailPerRecordAndItsModeAndWidthRules) {
  // Outside a container the views are at design time, where Type may change.
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeFreehandDraw));
  ASSERT_EQ(S_OK, view->put_Type(dtViewTypeThumbnail));
  WaveformEditingMode mode{};
  view->get_Mode(&mode);
  // Freehand drawing does not carry over to a thumbnail: changing the type moved the mode to the
  // zoom box.
  EXPECT_EQ(dtEditingModeZoomBox, mode);
  VARIANT_BOOL b = VARIANT_TRUE;
  view->get_DisplayWidthEqualsDocWidth(&b);
  // The width lock, on by default, was switched off by the same change of type.
  EXPECT_EQ(VARIANT_FALSE, b);
  struct Case {
    std::function<HRESULT()> put;
    HRESULT hr;
    const char* text;
  };
  IVlrWaveViewCtl* v = view;
  // The rows run in order on one view and build on each other. Attaching is TRUE by default, so
  // the first put changes nothing and passes. Only after the put of FALSE is TRUE a real change,
  // and then it is refused.
  const Case refused[] = {
      {[v] { return v->put_AttachToThumbnailEnabled(VARIANT_TRUE); }, S_OK, nullptr},  // already TRUE: unchanged
      {[v] { return v->put_DisplayWidthEqualsDocWidth(VARIANT_TRUE); }, E_ACCESSDENIED,
       "Not allowed to set 'DisplayWidthEqualsDocWidth' to TRUE for a thumbnail view"},
      {[v] { return v->put_Mode(dtEditingModeEditSelect); }, E_UNEXPECTED,
       "Editing mode [1] is not allowed for current view type [1]"},
      {[v] { return v->put_AttachToThumbnailEnabled(VARIANT_FALSE); }, S_OK, nullptr},
      {[v] { return v->put_AttachToThumbnailEnabled(VARIANT_TRUE); }, E_UNEXPECTED,
       "Thumbnail view is not allowed to attach to itself"},
  };
  for (const Case& k : refused) {
    EXPECT_EQ(k.hr, k.put()) << (k.text ? k.text : "accepted");
    // A null text marks a row that is accepted, where there is no error description to compare.
    if (k.text) {
      EXPECT_EQ(k.text, ErrorText());
    }
  }
  // A second thumbnail takes the place of the first, which becomes editable again.
  CComPtr<IVlrWaveViewCtl> second = NewView();
  ASSERT_EQ(S_OK, second->put_Type(dtViewTypeThumbnail));
  WaveformViewType type{};
  view->get_Type(&type);
  EXPECT_EQ(dtViewTypeEditable, type);
  view->get_Mode(&mode);
  // The displaced view gets the default mode Edit Select, not the freehand mode it had before it
  // became a thumbnail.
  EXPECT_EQ(dtEditingModeEditSelect, mode);
  second->get_Type(&type);
  EXPECT_EQ(dtViewTypeThumbnail, type);
  // At design time the links are not made.
  EXPECT_EQ(S_OK, view->put_AssociatedView(second));
  CComPtr<IVlrWaveViewCtl> linked;
  EXPECT_EQ(S_OK, view->get_AssociatedView(&linked));
  EXPECT_FALSE(linked);
}

}  // namespace
