// The property pages of the wave view, the ruler and the view with rulers, driven as a user
// drives them: in the platform's property frame, or straight through IPropertyPage with a site.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_host.h"
#include "atl_proppage.h"
#include "controls.h"
#include "dialog.h"
#include "modal.h"
#include "page_fields.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

// Blanks, tabs included, are allowed around the number but not inside it, and the whole text must
// be used up: "2.5x" and "1,5" fail. A zero result counts just when the number begins with a
// digit, so "0e3" passes while "-0", "+0" and ".0" are refused.
TEST(PageNumbers, OneDecimalNumberBetweenBlanksAndZeroOnlyFromADigit) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1e-3", true, 1e-3}, {" 2.5 ", true, 2.5}, {"0", true, 0},     {"0.0", true, 0},  {"0e3", true, 0},
      {"\t-4\t", true, -4}, {"abc", false, 0},    {"1,5", false, 0},  {"2.5x", false, 0}, {"-0", false, 0},
      {"+0", false, 0},     {".0", false, 0},     {"", false, 0},     {"  ", false, 0},   {"1 2", false, 0},
  };
  for (const Case& k : cases) {
    // Starts at a value no row expects, so a parser that reports success without storing a result
    // is caught. After a refusal the output is not examined.
    double v = -99;
    EXPECT_EQ(k.ok, VlrParsePageDouble(k.text, &v)) << '"' << k.text << '"';
    if (k.ok) EXPECT_EQ(k.value, v) << k.text;
  }
}

// The window of the page inside a frame: the one holding the given item.
HWND FindPage(HWND parent, int item) {
  // Searches depth first. GetDlgItem looks at direct children alone, so the window returned is the
  // immediate parent of the item, however deeply the frame nests its pages.
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (GetDlgItem(w, item)) return w;
    if (HWND inner = FindPage(w, item)) return inner;
  }
  return nullptr;
}

std::string Text(HWND page, int id) {
  // Holds up to 63 characters, enough for the fields and labels compared here, and starts zeroed
  // so that it reads as empty if nothing is copied.
  char buf[64] = {};
  GetDlgItemTextA(page, id, buf, sizeof(buf));
  return buf;
}

// Gives -1 when the list has no selection, which one test uses to recognize a mode that is not
// offered.
LONG Selected(HWND page, int id) { return static_cast<LONG>(SendMessageW(GetDlgItem(page, id), CB_GETCURSEL, 0, 0)); }
LONG Entries(HWND page, int id) { return static_cast<LONG>(SendMessageW(GetDlgItem(page, id), CB_GETCOUNT, 0, 0)); }
bool ReadOnly(HWND page, int id) { return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & ES_READONLY) != 0; }
void Type(HWND page, int id, const char* text) { SetDlgItemTextA(page, id, text); }
// CB_SETCURSEL does not notify the parent, so the selection change a user would cause is sent to
// the page by hand. Without it the page would not react to the new choice.
void Choose(HWND page, int id, LONG index) {
  SendMessageW(GetDlgItem(page, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
// BM_CLICK acts like a real press, toggling an automatic check box and notifying the page, so no
// separate message is needed as it is for the lists.
void Click(HWND page, int id) {
  HWND button = GetDlgItem(page, id);
  SendMessageW(button, BM_CLICK, 0, 0);
}

class Pages : public ::testing::Test {
 protected:
  // The objects are created by CLSID through COM, so the module has to be registered before a test
  // asks for any of them.
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }

  template <class I>
  static CComPtr<I> New(REFCLSID clsid) {
    CComPtr<I> p;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&p)));
    // Objects that support stream initialization are brought to their default state, as a
    // container would do for a new control. The others are used as created.
    if (CComPtr<IPersistStreamInit> init = CComPtr<IPersistStreamInit>::from(p.operator->())) init->InitNew();
    return p;
  }
  static CComPtr<IPropertyPage> Page(REFCLSID clsid) { return New<IPropertyPage>(clsid); }

  // Shows the frame over the object with the page; `user` acts in it and answers its button.
  static void InFrame(IUnknown* object, IPropertyPage* page, int item,
                      std::function<LONG_PTR(HWND, vlr::win::DialogRequest&)> user) {
    // The frame is modal and blocks until it is answered, so the test's actions run inside this
    // callback while the dialog is open. What `user` returns becomes the answer that closes the
    // frame. If the page is not found, the frame is cancelled so that the test fails rather than
    // waits.
    auto a = std::make_shared<vlr::win::DialogAnswerer>([&](vlr::win::DialogRequest& r) -> LONG_PTR {
      HWND p = FindPage(r.dialog, item);
      EXPECT_TRUE(p);
      if (!p) return IDCANCEL;
      return user(p, r);
    });
    vlr::win::ScopedModalAnswerer scope(a);
    INT_PTR result = 0;
    ASSERT_EQ(S_OK, VlrShowPropertyFrame(nullptr, u"Properties", {object}, {CComPtr<IPropertyPage>(page)}, &result));
    // Copied out because the answerer goes away with this function. Each completed run replaces
    // the messages of the previous one.
    boxes = a->boxes.boxes;
  }
  // Static, so it also outlives a single test; its contents are meaningful only after an InFrame
  // call in the same test.
  static inline std::vector<vlr::win::MessageBoxRequest> boxes;
};

TEST_F(Pages, WaveViewPageShowsTheViewAndApplyWritesWhatWasEdited) {
  CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewProp);
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(u"VlrWaveView", std::u16string(info.pszTitle));
  // The three strings of the page info belong to the caller and have to be freed here.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);

  InFrame(view, page, 112, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    EXPECT_EQ("-1", Text(p, 112));
    EXPECT_EQ("1", Text(p, 115));
    EXPECT_EQ("200", Text(p, 117));
    EXPECT_TRUE(ReadOnly(p, 117));  // the width follows the document
    EXPECT_EQ(11, Selected(p, 119));  // 12 bits
    EXPECT_EQ(0, Selected(p, 504));
    EXPECT_EQ(5, Entries(p, 505));
    EXPECT_EQ(1, Selected(p, 505));
    EXPECT_EQ("3", Text(p, 511));
    EXPECT_EQ("&Display Rectangle", Text(p, 500));
    EXPECT_EQ(S_OK, page->IsPageDirty());  // filling the fields counts as editing
    Type(p, 112, "-0.5");
    Type(p, 121, "4");
    // The list position is one less than the number of bits: position 11 showed 12 bits, and
    // position 15 stands for the 16 read back below.
    Choose(p, 119, 15);
    Click(p, 124);  // grid off
    Click(p, 110);  // Size To Doc off: Num Points editable
    EXPECT_FALSE(ReadOnly(p, 117));
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    // Cancel closes the frame but does not undo what Apply has already written, so the values can
    // be checked afterwards.
    return IDCANCEL;
  });
  double yMin = 0;
  LONG xLines = 0, bits = 0;
  // Each flag starts at the opposite of the expected value, so a getter that writes nothing cannot
  // pass by accident.
  VARIANT_BOOL grid = VARIANT_TRUE, sizeToDoc = VARIANT_TRUE, checking = VARIANT_FALSE;
  view->get_DisplayYMin(&yMin);
  view->get_NumXGridLines(&xLines);
  view->get_NumQuantizationBits(&bits);
  view->get_GridEnabled(&grid);
  view->get_DisplayWidthEqualsDocWidth(&sizeToDoc);
  view->get_PropertyCheckingEnabled(&checking);
  EXPECT_EQ(-0.5, yMin);
  EXPECT_EQ(4, xLines);
  EXPECT_EQ(16, bits);
  EXPECT_EQ(VARIANT_FALSE, grid);
  EXPECT_EQ(VARIANT_FALSE, sizeToDoc);
  EXPECT_EQ(VARIANT_TRUE, checking);  // written with checking off, then put back
  EXPECT_TRUE(boxes.empty());
}

// All fields are converted before any is written. The good edits around the bad one show this:
// 0.25 and 5 must not arrive, and the view keeps its maximum of 1 and its 10 lines.
TEST_F(Pages, AFieldThatDoesNotConvertWritesNothingAndKeepsThePageDirty) {
  for (const char* bad : {"abc", "1,5", "2.5x", "-0", ""}) {
    SCOPED_TRACE(bad);
    // A new view and page for each text, so an edit left over from one round cannot affect the
    // next.
    CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
    CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewProp);
    InFrame(view, page, 112, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
      Type(p, 115, "0.25");  // a good edit before the bad one
      Type(p, 121, "5");     // and one after it
      Type(p, 112, bad);
      r.PressButton(VLR_PROPFRAME_APPLY);
      EXPECT_EQ(S_OK, page->IsPageDirty());
      EXPECT_EQ(GetDlgItem(p, 112), GetFocus());
      EXPECT_EQ(std::string(bad), Text(p, 112));  // the rejected text stays for the user to mend
      return IDCANCEL;
    });
    double yMax = 0;
    LONG xLines = 0;
    view->get_DisplayYMax(&yMax);
    view->get_NumXGridLines(&xLines);
    EXPECT_EQ(1.0, yMax);
    EXPECT_EQ(10, xLines);
  }
}

// Differs from a conversion failure: 6 is a valid number, so the page starts writing and the view
// itself refuses the value. The other fields are still written, and the page stays dirty because
// one of them did not take effect.
TEST_F(Pages, ARefusedWriteShowsTheViewsMessageWritesTheRestAndKeepsThePageDirty) {
  CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewProp);
  InFrame(view, page, 112, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    Type(p, 123, "6");  // not a power of two
    Type(p, 511, "4");  // written after it
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_OK, page->IsPageDirty());
    return IDCANCEL;
  });
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Number of Y grid lines specified [6] is not a power of two", boxes[0].text);
  EXPECT_EQ("", boxes[0].caption);
  // The low four bits of a message box style hold the button set; the mask leaves out icon and
  // other flags.
  EXPECT_EQ(static_cast<UINT>(MB_OK), boxes[0].style & 0xF);
  LONG yLines = 0, pixels = 0;
  view->get_NumYGridLines(&yLines);
  view->get_NumPixelsPerDot(&pixels);
  EXPECT_EQ(8, yLines);
  EXPECT_EQ(4, pixels);
}

// The lists' contents depend on the view type, so a position is not a mode value: position 1 means
// mode 5 in the first case and mode 1 in the second. Going back to type 0 enables Size To Doc
// again but does not restore its check mark.
TEST_F(Pages, TheViewTypeListChangesTheModesAndSizeToDoc) {
  CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewProp);
  InFrame(view, page, 112, [&](HWND p, vlr::win::DialogRequest&) -> LONG_PTR {
    Choose(p, 504, 1);
    EXPECT_EQ(2, Entries(p, 505));
    EXPECT_EQ(1, Selected(p, 505));  // 5 - Zoom Box
    EXPECT_EQ(0u, IsDlgButtonChecked(p, 110));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, 110)));
    EXPECT_FALSE(ReadOnly(p, 117));
    Choose(p, 504, 0);
    EXPECT_EQ(5, Entries(p, 505));
    EXPECT_EQ(1, Selected(p, 505));  // 1 - Edit Select
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, 110)));
    EXPECT_EQ(0u, IsDlgButtonChecked(p, 110));
    // Nothing was applied, so these changes exist in the page's fields alone.
    return IDCANCEL;
  });
}

// An empty selection must not be written as a mode. The edit of another field goes through, the
// page becomes clean, and the view keeps its zoom box mode without a message.
TEST_F(Pages, AModeTheTypeDoesNotOfferIsLeftAsItIs) {
  CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
  // With checking on, the view could refuse this mode, so checking is switched off for the one
  // call and restored before the page is opened.
  ASSERT_EQ(S_OK, view->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeZoomBox));  // not a mode of an editable view
  ASSERT_EQ(S_OK, view->put_PropertyCheckingEnabled(VARIANT_TRUE));
  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewProp);
  InFrame(view, page, 112, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    EXPECT_EQ(-1, Selected(p, 505));
    Type(p, 121, "6");
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    return IDCANCEL;
  });
  WaveformEditingMode mode{};
  view->get_Mode(&mode);
  EXPECT_EQ(dtEditingModeZoomBox, mode);
  LONG xLines = 0;
  view->get_NumXGridLines(&xLines);
  EXPECT_EQ(6, xLines);
  EXPECT_TRUE(boxes.empty());
}

// The wave view pages work on exactly one object and answer a wrong count or a wrong kind with
// E_INVALIDARG. The ruler page accepts several objects, and tells a wrong kind (E_NOINTERFACE)
// from a missing array (E_POINTER).
TEST_F(Pages, PagesTakeExactlyTheirKindOfObject) {
  CComPtr<IVlrWaveViewCtl> view = New<IVlrWaveViewCtl>(CLSID_VlrWaveViewCtl);
  CComPtr<IVlrRulerCtl> ruler = New<IVlrRulerCtl>(CLSID_VlrRulerCtl);
  // The arrays borrow the pointers without adding references; the smart pointers above keep the
  // objects alive.
  IUnknown* two[] = {view, view};
  IUnknown* aRuler[] = {ruler};
  IUnknown* aView[] = {view};
  for (const CLSID* clsid : {&CLSID_VlrWaveViewProp, &CLSID_VlrWaveViewWithRulersProp, &CLSID_VlrWaveViewWithRulersProp2}) {
    CComPtr<IPropertyPage> page = Page(*clsid);
    EXPECT_EQ(E_INVALIDARG, page->SetObjects(2, two));
    EXPECT_EQ(E_INVALIDARG, page->SetObjects(0, nullptr));
    EXPECT_EQ(E_INVALIDARG, page->SetObjects(1, aRuler));
  }
  CComPtr<IPropertyPage> rulerPage = Page(CLSID_VlrRulerProp);
  EXPECT_EQ(E_NOINTERFACE, rulerPage->SetObjects(1, aView));
  EXPECT_EQ(E_POINTER, rulerPage->SetObjects(1, nullptr));
}

// The two rulers start out different so that the effect of Apply shows: the page displays the
// first one's values, then writes its fields to both. The second ruler's minimum goes from -7 to 0
// although nobody typed in that field.
TEST_F(Pages, RulerPageWritesEveryRulerShowsTheFirstAndFollowsItsChanges) {
  CComPtr<IVlrRulerCtl> first = New<IVlrRulerCtl>(CLSID_VlrRulerCtl);
  CComPtr<IVlrRulerCtl> second = New<IVlrRulerCtl>(CLSID_VlrRulerCtl);
  ASSERT_EQ(S_OK, first->put_Type(dtRulerTypeVertical));
  ASSERT_EQ(S_OK, second->put_MinValue(-7));
  CComPtr<IPropertyPage> page = Page(CLSID_VlrRulerProp);
  // Built by hand because InFrame passes a single object to the frame.
  auto a = std::make_shared<vlr::win::DialogAnswerer>([&](vlr::win::DialogRequest& r) -> LONG_PTR {
    HWND p = FindPage(r.dialog, 224);
    EXPECT_TRUE(p);
    if (!p) return IDCANCEL;
    EXPECT_EQ(1u, IsDlgButtonChecked(p, 220));  // vertical
    EXPECT_EQ(0u, IsDlgButtonChecked(p, 221));
    EXPECT_EQ("0", Text(p, 224));  // the first ruler's minimum
    EXPECT_EQ("&Orientation", Text(p, 520));
    Click(p, 221);
    Type(p, 225, "250");
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    // A change made by other code reloads every field from the first ruler.
    Type(p, 226, "99");
    // The change arrives while 99 is typed but not applied. The reload replaces that edit with the
    // first ruler's own 0, so unsaved text is lost when other code changes the ruler.
    first->put_SelectionLow(33);
    EXPECT_EQ("33", Text(p, 231));
    EXPECT_EQ("0", Text(p, 226));
    // A field that does not convert writes nothing to any ruler.
    Type(p, 224, "abc");
    Type(p, 225, "300");
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(GetDlgItem(p, 224), GetFocus());
    return IDCANCEL;
  });
  {
    // The inner block removes the answerer as soon as the frame has closed, before the rulers are
    // read.
    vlr::win::ScopedModalAnswerer scope(a);
    INT_PTR result = 0;
    ASSERT_EQ(S_OK, VlrShowPropertyFrame(nullptr, u"Rulers", {first, second}, {page}, &result));
    EXPECT_EQ(IDCANCEL, result);
  }
  for (IVlrRulerCtl* r : {first.operator->(), second.operator->()}) {
    VlrRulerType type{};
    double min = 1, max = 0;
    r->get_Type(&type);
    r->get_MinValue(&min);
    r->get_MaxValue(&max);
    EXPECT_EQ(dtRulerTypeHorizontal, type);
    EXPECT_EQ(0.0, min);  // the second ruler took the first ruler's value
    // Still 250, not the 300 typed beside the invalid minimum, so the refused Apply reached
    // neither ruler.
    EXPECT_EQ(250.0, max);
  }
}

// A type that is neither orientation leaves both buttons unchecked, and Apply then writes -1
// instead of keeping the 7. This differs from the wave view page, which leaves a mode it cannot
// show as it is.
TEST_F(Pages, RulerPageWithNeitherOrientationWritesMinusOne) {
  CComPtr<IVlrRulerCtl> ruler = New<IVlrRulerCtl>(CLSID_VlrRulerCtl);
  ASSERT_EQ(S_OK, ruler->put_Type(static_cast<VlrRulerType>(7)));
  CComPtr<IPropertyPage> page = Page(CLSID_VlrRulerProp);
  InFrame(ruler, page, 224, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    EXPECT_EQ(0u, IsDlgButtonChecked(p, 220));
    EXPECT_EQ(0u, IsDlgButtonChecked(p, 221));
    EXPECT_EQ(S_OK, CComPtr<IPropertyPage2>::from(page.operator->())->EditProperty(4));
    r.PressButton(VLR_PROPFRAME_APPLY);
    return IDCANCEL;
  });
  VlrRulerType type{};
  ruler->get_Type(&type);
  EXPECT_EQ(-1, type);
}

// Adds a view with rulers hosted in a container, for pages that are tested on a live control
// rather than on one created alone.
class CompositePages : public Pages {
 protected:
  void SetUp() override {
    // Has to come first, since creating the control by its ProgID needs both the registration and
    // COM.
    Pages::SetUp();
    container = std::make_unique<CAxTestContainer>(400, 300);
    ASSERT_EQ(S_OK, container->CreateControl(u"VlrWaveformEditor.VlrWaveViewWithRulersCtl"));
    composite = CComPtr<IVlrWaveViewWithRulersCtl>::from(container->Host().Control());
    ASSERT_TRUE(composite);
  }
  void TearDown() override {
    // The test's own reference and then the container are released before the base class shuts COM
    // down; the control must not outlive it.
    composite.Release();
    container.reset();
    Pages::TearDown();
  }
  std::unique_ptr<CAxTestContainer> container;
  CComPtr<IVlrWaveViewWithRulersCtl> composite;
};

// The view starts at 300 points with Size To Doc off and a document of 120 points. Turning the
// option on must win over the 300 still shown when the frame opened: the width ends at 120, and no
// message box appears on the way.
TEST_F(CompositePages, SizeToDocOnTheGeneralPageIsWrittenWithoutARefusal) {
  CComPtr<IVlrWaveformManager> manager;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&manager)));
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComPtr<IVlrWaveData> document;
  ASSERT_EQ(S_OK, list->NewWaveData(CComBSTR(u"sized"), VARIANT_FALSE, &document));
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, document->get_Segments(&segments));
  CComPtr<IVlrInsertableSegment> sine;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrSineSegment, nullptr, CLSCTX_ALL, IID_IVlrInsertableSegment,
                                   reinterpret_cast<void**>(&sine)));
  // The document holds this one segment, so its length is the 120 points expected at the end.
  ASSERT_EQ(S_OK, sine->put_DataPoints(120));
  ASSERT_EQ(S_OK, segments->Add(0, sine));
  ASSERT_EQ(S_OK, composite->putref_Document(document));
  ASSERT_EQ(S_OK, composite->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_DisplayNumPoints(300));

  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewWithRulersProp);
  InFrame(composite, page, 112, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    EXPECT_EQ("300", Text(p, 117));
    Click(p, 110);
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    return IDCANCEL;
  });
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
  VARIANT_BOOL sizeToDoc = VARIANT_FALSE;
  LONG points = 0;
  composite->get_DisplayWidthEqualsDocWidth(&sizeToDoc);
  composite->get_DisplayNumPoints(&points);
  EXPECT_EQ(VARIANT_TRUE, sizeToDoc);
  EXPECT_EQ(120, points);
}

// The refused Apply does not throw away the other edits. The check box clicked before it is still
// pending, and once the height is mended the second Apply writes it together with both sizes, all
// without closing the frame.
TEST_F(CompositePages, RulersPageEditsSizesAndOptionsAndRefusesAnEmptyHeight) {
  ASSERT_EQ(S_OK, composite->put_HorizRulerHeight(30));
  CComPtr<IPropertyPage> page = Page(CLSID_VlrWaveViewWithRulersProp2);
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(u"Rulers", std::u16string(info.pszTitle));
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  InFrame(composite, page, 537, [&](HWND p, vlr::win::DialogRequest& r) -> LONG_PTR {
    EXPECT_EQ("30", Text(p, 537));
    EXPECT_EQ(1u, IsDlgButtonChecked(p, 545));
    EXPECT_EQ("&Horizontal Ruler Height", Text(p, 535));
    Type(p, 537, "");
    Click(p, 546);
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(GetDlgItem(p, 537), GetFocus());
    Type(p, 537, "44");
    Type(p, 538, "20");
    r.PressButton(VLR_PROPFRAME_APPLY);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    return IDCANCEL;
  });
  LONG height = 0, width = 0;
  // Starts as TRUE so that the FALSE checked below has to come from the control.
  VARIANT_BOOL segments = VARIANT_TRUE;
  composite->get_HorizRulerHeight(&height);
  composite->get_VerticalRulerWidth(&width);
  composite->get_SegmentMarkersEnabled(&segments);
  EXPECT_EQ(44, height);
  EXPECT_EQ(20, width);
  EXPECT_EQ(VARIANT_FALSE, segments);
}

}  // namespace
