// The page base through a page site, and the property frame applying pages, with a page that
// edits a name and a flag of its objects.
#include <gtest/gtest.h>

#include "atl_proppage.h"
#include "controls.h"
#include "input.h"

struct ITestTarget : IUnknown {
  virtual void Put(const std::u16string& name, bool flag) = 0;
};
VLR_DECLARE_IID(ITestTarget, "5C1D2E61-7A43-4B8E-9F0A-3D6B2C8E4F11");

namespace {

// A user's click on the frame's tab for page `index`.
void ClickTab(HWND frame, int index) {
  HWND tabs = GetDlgItem(frame, VLR_PROPFRAME_TABS);
  RECT r{};
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  VlrInjectMouseClient(tabs, VlrMouseAction::Down, VlrMouseButton::Left, x, y);
  VlrInjectMouseClient(tabs, VlrMouseAction::Up, VlrMouseButton::Left, x, y);
}

// The tab control's display area in screen coordinates.
RECT DisplayArea(HWND frame) {
  HWND tabs = GetDlgItem(frame, VLR_PROPFRAME_TABS);
  RECT r{};
  GetWindowRect(tabs, &r);
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

class CTarget : public CComObjectRootEx<CComSingleThreadModel>, public ITestTarget {
 public:
  BEGIN_COM_MAP(CTarget)
  COM_INTERFACE_ENTRY(ITestTarget)
  END_COM_MAP()
  void Put(const std::u16string& n, bool f) override {
    name = n;
    flag = f;
    ++puts;
  }
  std::u16string name;
  bool flag = false;
  int puts = 0;
};

constexpr int IDC_NAME = 100;
constexpr int IDC_FLAG = 101;

VlrDialogItem Item(WORD cls, DWORD id, DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  VlrDialogItem item;
  item.windowClass.ordinal = cls;
  item.id = id;
  item.style = style | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

// A page shows the first object's name as it starts, so it is dirty right after Activate:
// setting the edit's text sends EN_CHANGE.
class CNamePage : public CComObjectRootEx<CComSingleThreadModel>, public CPropertyPageBase {
 public:
  CNamePage() : CPropertyPageBase(nullptr, 0, u"Name", u"The name", u"pages.hlp", 42) {}
  BEGIN_COM_MAP(CNamePage)
  COM_INTERFACE_ENTRY(IPropertyPage)
  COM_INTERFACE_ENTRY(IPropertyPage2)
  END_COM_MAP()

  using CPropertyPageBase::SetDirty;
  HRESULT apply_result = S_OK;
  int applies = 0;
  std::u16string initial = u"start";

 protected:
  bool LoadPageTemplate(VlrDialogTemplate* out) override {
    out->style = DS_SETFONT | DS_CONTROL | WS_CHILD;
    out->cx = 271;
    out->cy = 105;
    out->pointSize = 8;
    out->typeface = u"MS Sans Serif";
    out->items = {Item(VLR_DLG_EDIT, IDC_NAME, WS_BORDER, 7, 7, 120, 12),
                  Item(VLR_DLG_BUTTON, IDC_FLAG, BS_AUTOCHECKBOX, 7, 24, 80, 10)};
    return true;
  }
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM) override {
    if (msg == WM_INITDIALOG) {
      SetDlgItemTextW(m_hWnd, IDC_NAME, initial.c_str());
      return TRUE;
    }
    if (msg == WM_COMMAND && (HIWORD(wparam) == EN_CHANGE || HIWORD(wparam) == BN_CLICKED)) {
      SetDirty(TRUE);
      return TRUE;
    }
    return FALSE;
  }
  HRESULT OnApply() override {
    ++applies;
    if (FAILED(apply_result)) return apply_result;
    WCHAR name[32];
    GetDlgItemTextW(m_hWnd, IDC_NAME, name, 32);
    for (auto& unk : m_ppUnk) {
      CComPtr<ITestTarget> t;
      if (SUCCEEDED(unk->QueryInterface(__uuidof(ITestTarget), reinterpret_cast<void**>(&t))))
        t->Put(name, IsDlgButtonChecked(m_hWnd, IDC_FLAG) == BST_CHECKED);
    }
    return S_OK;
  }
};

template <class T>
CComPtr<T> Make(CComObject<T>** raw = nullptr) {
  CComObject<T>* obj = nullptr;
  EXPECT_EQ(CComObject<T>::CreateInstance(&obj), S_OK);
  if (raw) *raw = obj;
  return CComPtr<T>(obj);
}

constexpr DWORD kDirty = PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE;

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = Make<CNamePage>();
    targets[0] = Make<CTarget>(&t0);
    targets[1] = Make<CTarget>(&t1);
    parent = CreateWindowExW(0, WC_DIALOG, u"frame", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
  }
  void TearDown() override {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    DestroyWindow(parent);
    EXPECT_EQ(site.refs, 0u);  // the page let its site go
  }
  HRESULT Activate() {
    const RECT rc{10, 20, 417, 191};
    return page->Activate(parent, &rc, TRUE);
  }
  CFakePageSite site;
  CComPtr<CNamePage> page;
  CComObject<CTarget>*t0 = nullptr, *t1 = nullptr;
  CComPtr<CTarget> targets[2];
  HWND parent = nullptr;
  bool registered = (VlrRegisterStandardControls(), true);
};

TEST_F(PageTest, DirtyRightAfterActivateAndCleanAfterApply) {
  IUnknown* objs[] = {targets[0], targets[1]};
  ASSERT_EQ(page->SetObjects(2, objs), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  ASSERT_EQ(Activate(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(site.statuses, (std::vector<DWORD>{kDirty}));
  // Further changes of a dirty page say nothing more.
  SetDlgItemTextW(page->PageWindow(), IDC_NAME, u"renamed");
  CheckDlgButton(page->PageWindow(), IDC_FLAG, BST_CHECKED);
  SendDlgItemMessageW(page->PageWindow(), IDC_FLAG, BM_CLICK, 0, 0);
  SendDlgItemMessageW(page->PageWindow(), IDC_FLAG, BM_CLICK, 0, 0);
  EXPECT_EQ(site.statuses.size(), 1u);
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(site.statuses, (std::vector<DWORD>{kDirty, 0}));
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Every object got the page's values.
  for (CTarget* t : {static_cast<CTarget*>(t0), static_cast<CTarget*>(t1)}) {
    EXPECT_EQ(t->name, u"renamed");
    EXPECT_TRUE(t->flag);
  }
  // A clean page has nothing to apply.
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->applies, 1);
}

TEST_F(PageTest, StatusChangesOnlyWhenTheFlagFlips) {
  struct Case {
    std::vector<BOOL> sets;
    std::vector<DWORD> statuses;
  };
  const Case cases[] = {
      {{FALSE}, {}},
      {{TRUE, TRUE}, {kDirty}},
      {{TRUE, FALSE, FALSE}, {kDirty, 0}},
      {{TRUE, FALSE, TRUE, TRUE, FALSE}, {kDirty, 0, kDirty, 0}},
  };
  for (const auto& c : cases) {
    site.statuses.clear();
    for (BOOL b : c.sets) page->SetDirty(b);
    EXPECT_EQ(site.statuses, c.statuses) << c.sets.size();
    page->SetDirty(FALSE);
  }
}

TEST_F(PageTest, ARefusedApplyLeavesThePageDirty) {
  ASSERT_EQ(Activate(), S_OK);
  page->apply_result = E_FAIL;
  EXPECT_EQ(page->Apply(), E_FAIL);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(site.statuses, (std::vector<DWORD>{kDirty}));
}

TEST_F(PageTest, PageInfoAndArguments) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Name");
  EXPECT_EQ(std::u16string(info.pszDocString), u"The name");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"pages.hlp");
  EXPECT_EQ(info.dwHelpContext, 42u);
  // 271 x 105 dialog units in the dialog font's 6 x 13 base units.
  EXPECT_EQ(info.size.cx, 407);
  EXPECT_EQ(info.size.cy, 171);
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);

  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
  EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
  EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED);  // it has one
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);        // no window before Activate
  EXPECT_EQ(page->Activate(parent, nullptr, TRUE), E_POINTER);
  EXPECT_EQ(page->EditProperty(1), E_NOTIMPL);

  ASSERT_EQ(Activate(), S_OK);
  HWND w = page->PageWindow();
  EXPECT_EQ(GetParent(w), parent);
  EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  const RECT moved{0, 0, 200, 100};
  EXPECT_EQ(page->Move(&moved), S_OK);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(page->Show(SW_SHOW), S_OK);
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
  MSG tab{};
  tab.hwnd = GetDlgItem(w, IDC_NAME);
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  EXPECT_EQ(page->TranslateAccelerator(&tab), S_OK);
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_FALSE(IsWindow(w));
}

// The frame, answered by a script of what the user does in it.
class FrameTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    page->SetPageSite(nullptr);  // the frame gives its own
  }
  void TearDown() override {
    PageTest::TearDown();
  }
};

TEST_F(FrameTest, OkAppliesCancelDoesNotApplyStays) {
  struct Case {
    const char* what;
    std::vector<int> presses;  // buttons pressed in the frame
    LONG_PTR answer;
    INT_PTR result;
    int puts;
  };
  const Case cases[] = {
      {"ok", {}, IDOK, IDOK, 1},
      {"cancel", {}, IDCANCEL, IDCANCEL, 0},
      {"apply then cancel", {VLR_PROPFRAME_APPLY}, IDCANCEL, IDCANCEL, 1},
      {"apply twice, ok", {VLR_PROPFRAME_APPLY, VLR_PROPFRAME_APPLY}, IDOK, IDOK, 1},
  };
  for (const auto& c : cases) {
    t0->puts = 0;
    bool apply_enabled = false;
    auto answerer = std::make_shared<vlr::win::DialogAnswerer>([&](vlr::win::DialogRequest& r) -> LONG_PTR {
      // The page is dirty from its start, so Apply is on.
      apply_enabled = IsWindowEnabled(GetDlgItem(r.dialog, VLR_PROPFRAME_APPLY)) != FALSE;
      SetDlgItemTextW(page->PageWindow(), IDC_NAME, u"typed");
      for (int id : c.presses) r.PressButton(id);
      return c.answer;
    });
    vlr::win::ScopedModalAnswerer scope(answerer);
    INT_PTR result = 0;
    ASSERT_EQ(VlrShowPropertyFrame(nullptr, u"Target", {targets[0]}, {CComPtr<IPropertyPage>(page)}, &result), S_OK);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(t0->puts, c.puts) << c.what;
    if (c.puts) {
      EXPECT_EQ(t0->name, u"typed") << c.what;
    }
    EXPECT_TRUE(apply_enabled) << c.what;
    EXPECT_EQ(answerer->dialogs_shown, 1);
    EXPECT_FALSE(page->PageWindow());  // deactivated when the frame went
  }
}

TEST_F(FrameTest, ARefusedApplyKeepsTheFrameOpen) {
  page->apply_result = E_FAIL;
  bool ended_after_ok = true;
  vlr::win::ScopedModalAnswerer scope(std::make_shared<vlr::win::DialogAnswerer>([&](vlr::win::DialogRequest& r) {
    r.PressButton(IDOK);
    ended_after_ok = r.ended();
    return IDCANCEL;
  }));
  INT_PTR result = 0;
  ASSERT_EQ(VlrShowPropertyFrame(nullptr, u"Target", {targets[0]}, {CComPtr<IPropertyPage>(page)}, &result), S_OK);
  EXPECT_FALSE(ended_after_ok);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(t0->puts, 0);
}

TEST_F(FrameTest, PagesShowOneAtATimeAndAllDirtyOnesApply) {
  CComObject<CNamePage>* second_raw = nullptr;
  CComPtr<CNamePage> second = Make<CNamePage>(&second_raw);
  second->initial = u"second";
  std::string caption;
  vlr::win::ScopedModalAnswerer scope(std::make_shared<vlr::win::DialogAnswerer>([&](vlr::win::DialogRequest& r) {
    caption = std::string(r.caption.begin(), r.caption.end());
    EXPECT_TRUE(page->PageWindow());
    EXPECT_FALSE(second->PageWindow());  // activated when first shown
    ClickTab(r.dialog, 1);
    EXPECT_TRUE(second->PageWindow());
    EXPECT_FALSE(GetWindowLongW(page->PageWindow(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongW(second->PageWindow(), GWL_STYLE) & WS_VISIBLE);
    // Each page shows in the tabs' display area.
    const RECT area = DisplayArea(r.dialog);
    for (HWND w : {page->PageWindow(), second->PageWindow()}) {
      RECT at{};
      GetWindowRect(w, &at);
      EXPECT_GE(at.left, area.left);
      EXPECT_GE(at.top, area.top);
      EXPECT_LE(at.right, area.right);
      EXPECT_LE(at.bottom, area.bottom);
    }
    ClickTab(r.dialog, 0);  // back again: the first page as it was left
    EXPECT_TRUE(GetWindowLongW(page->PageWindow(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(second->PageWindow(), GWL_STYLE) & WS_VISIBLE);
    return IDOK;
  }));
  ASSERT_EQ(VlrShowPropertyFrame(nullptr, u"Target", {targets[0]},
                                 {CComPtr<IPropertyPage>(page), CComPtr<IPropertyPage>(second)}),
            S_OK);
  EXPECT_EQ(caption, "Target Properties");
  EXPECT_EQ(page->applies, 1);
  EXPECT_EQ(second->applies, 1);
  EXPECT_EQ(t0->name, u"second");  // pages apply in order, the second last
  second->SetObjects(0, nullptr);
}

}  // namespace
