// The control's three property pages through IPropertyPage with a page site: what each shows of
// the first selected control, the check boxes' arithmetic and cascades, and what Apply writes.
#include <QTest>

#include "atl_proppage.h"
#include "controls.h"
#include "control_fixture.h"
#include "form.h"
#include "standard_controls.h"
#include "taskmem.h"

namespace {

constexpr DWORD kDirty = PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE;

class PageTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    Create();
    VlrRegisterStandardControls();
    parent_ = CreateWindowExW(0, WC_DIALOG, u"frame", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
  }
  void TearDown() override {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_->SetPageSite(nullptr);
      page_.Release();
    }
    DestroyWindow(parent_);
    second_.Release();
    ControlTest::TearDown();
  }
  // The page of that class over the control (and a second, unhosted one when asked), shown.
  void Open(const CLSID& clsid, bool twoControls = false) {
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page_)),
              S_OK);
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    std::vector<IUnknown*> objects{ctl_.get()};
    if (twoControls) {
      ASSERT_EQ(CoCreateInstance(CLSID_vlr81470Arb, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_vlr81470Arb),
                                 reinterpret_cast<void**>(&second_)),
                S_OK);
      objects.push_back(second_.get());
    }
    ASSERT_EQ(page_->SetObjects(static_cast<ULONG>(objects.size()), objects.data()), S_OK);
    const RECT rc{0, 0, 500, 300};
    ASSERT_EQ(page_->Activate(parent_, &rc, TRUE), S_OK);
    window_ = GetWindow(parent_, GW_CHILD);
    ASSERT_TRUE(window_);
  }
  std::string ItemText(int id) {
    WCHAR buffer[256] = {};
    const UINT n = GetDlgItemTextW(window_, id, buffer, 256);
    return to_utf8(std::u16string_view(buffer, n));
  }
  bool Checked(int id) { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  void Click(int id) { SendDlgItemMessageW(window_, id, BM_CLICK, 0, 0); }
  std::string Title() {
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    EXPECT_EQ(page_->GetPageInfo(&info), S_OK);
    std::string title = info.pszTitle ? to_utf8(info.pszTitle) : "";
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    return title;
  }
  LONG Field(const char16_t* name) {
    CComPtr<IDispatch> d = CComPtr<IDispatch>::from(page_.get());
    EXPECT_TRUE(d);
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{};
    CComVariant v;
    EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
    EXPECT_EQ(v.ChangeType(VT_I4), S_OK);
    return v.lVal;
  }

  CFakePageSite site_;
  CComPtr<IPropertyPage> page_;
  CComPtr<_vlr81470Arb> second_;
  HWND parent_ = nullptr;
  HWND window_ = nullptr;
};

// Ids of the status page's controls.
constexpr int lblESECode = 191, lblSRECode = 193;
constexpr int ESE(int bit) { return 200 + bit; }
constexpr int SRE(int bit) { return 300 + bit; }

TEST_F(PageTest, StatusPageShowsTheLoadedMasksWithoutBecomingChanged) {
  ASSERT_EQ(ctl_->put_EnableStandardEventValue(17), S_OK);
  Open(CLSID_Vlr81470StatusPP);
  EXPECT_EQ(Title(), "Status");
  EXPECT_EQ(ItemText(lblESECode), "*ESE 17");
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 0");
  for (int bit = 0; bit < 8; ++bit) {
    EXPECT_EQ(Checked(ESE(bit)), bit == 0 || bit == 4) << bit;
    EXPECT_FALSE(Checked(SRE(bit))) << bit;
  }
  EXPECT_EQ(ItemText(ESE(0)), "Operation Complete");
  EXPECT_EQ(ItemText(ESE(4)), "Execution Error");
  // The boxes without a bit of their own cannot be used.
  for (int id : {ESE(1), ESE(6), SRE(0), SRE(1), SRE(7)}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, id))) << id;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, ESE(2))));
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  EXPECT_TRUE(site_.statuses.empty());
  EXPECT_EQ(Field(u"m_lESEValue"), 17);
  EXPECT_NE(Field(u"m_bESE_ExecutionError"), 0);
}

TEST_F(PageTest, TheStatusSummaryIsDrawnBetweenTheColumns) {
  Open(CLSID_Vlr81470StatusPP);
  ShowWindow(parent_, SW_SHOW);
  ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
  InvalidateRect(window_, nullptr, TRUE);
  ASSERT_TRUE(PumpUntil([] { return VlrPumpMessages() == 0; }));
  // The first OR's output runs left into the Standard Event box at its middle (SRE bit 5 at
  // 600 + 5 * 240 twips, 16 pixels a box); above it the page is bare.
  RECT box{};
  GetWindowRect(GetDlgItem(window_, SRE(5)), &box);
  POINT at{box.left - 5, (box.top + box.bottom) / 2};
  ScreenToClient(window_, &at);
  HDC dc = GetDC(window_);
  const COLORREF line = GetPixel(dc, at.x, at.y);
  const COLORREF bare = GetPixel(dc, at.x, at.y - 4);
  ReleaseDC(window_, dc);
  EXPECT_EQ(line, RGB(0, 0, 0));
  EXPECT_NE(bare, RGB(0, 0, 0));
}

TEST_F(PageTest, AStandardEventCascadesIntoTheSummaryAndRequestServiceAndClearingClearsNoOther) {
  Open(CLSID_Vlr81470StatusPP);
  Click(ESE(2));  // Query Error
  EXPECT_EQ(ItemText(lblESECode), "*ESE 4");
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 96");  // Standard Event 32 and Request Service 64
  EXPECT_TRUE(Checked(SRE(5)));
  EXPECT_TRUE(Checked(SRE(6)));
  EXPECT_EQ(site_.statuses, std::vector<DWORD>{kDirty});
  Click(ESE(2));
  EXPECT_EQ(ItemText(lblESECode), "*ESE 0");
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 96");
  EXPECT_EQ(Field(u"m_lSREValue"), 96);
  EXPECT_EQ(Field(u"m_bESE_QueryError"), 0);
}

TEST_F(PageTest, ASummaryBitCascadesIntoRequestServiceOnly) {
  Open(CLSID_Vlr81470StatusPP);
  Click(SRE(2));  // Error Queue
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 68");
  EXPECT_FALSE(Checked(SRE(5)));
  Click(SRE(6));  // Request Service off: the summary stays
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 4");
  Click(SRE(6));
  Click(SRE(6));
  EXPECT_EQ(ItemText(lblSRECode), "*SRE 4");  // never counted twice or taken when not added
}

TEST_F(PageTest, StatusApplyWritesSreThenEseToTheFirstControlOnly) {
  Open(CLSID_Vlr81470StatusPP, true);
  Click(ESE(5));  // Command Error: 32, and the SRE cascade 96
  ASSERT_EQ(page_->Apply(), S_OK);
  BYTE ese = 0, sre = 0;
  ASSERT_EQ(ctl_->get_EnableStandardEventValue(&ese), S_OK);
  ASSERT_EQ(ctl_->get_StatusRegisterEnableValue(&sre), S_OK);
  EXPECT_EQ(ese, 32);
  EXPECT_EQ(sre, 96);
  EXPECT_EQ(Changes(), (std::vector<DISPID>{ArbProperty(0x20), ArbProperty(0x21)}));
  ASSERT_EQ(second_->get_EnableStandardEventValue(&ese), S_OK);
  EXPECT_EQ(ese, 0);
}

// Ids of the questionable page's controls.
constexpr int Quest(int i) { return 410 + i; }
constexpr int txtValue = 420;

TEST_F(PageTest, QuestionablePageShowsTheLoadedMaskAndCountsEachBitOnce) {
  ASSERT_EQ(ctl_->put_QuestionableCondition(513), S_OK);
  Open(CLSID_Vlr81470QuestPP);
  EXPECT_EQ(Title(), "Questionable Condition");
  EXPECT_EQ(ItemText(Quest(0)), "Voltage Overload (OUTPUT)");
  EXPECT_EQ(ItemText(Quest(3)), "Voltage Overload (INPUT)");
  EXPECT_EQ(ItemText(421), "Questionable Conditions only supported on the 81470A.");
  EXPECT_EQ(ItemText(txtValue), "513");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Checked(Quest(i)), i == 0 || i == 5) << i;
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

  Click(Quest(0));  // clearing a loaded bit takes it away
  EXPECT_EQ(ItemText(txtValue), "512");
  Click(Quest(1));  // High Temperature
  EXPECT_EQ(ItemText(txtValue), "528");
  Click(Quest(1));
  Click(Quest(1));
  EXPECT_EQ(ItemText(txtValue), "528");
  EXPECT_EQ(Field(u"m_nQuestCondValue"), 528);
  EXPECT_EQ(site_.statuses, std::vector<DWORD>{kDirty});
  // Text typed into the value box is neither applied nor checked.
  SetDlgItemTextW(window_, txtValue, u"7");
  ASSERT_EQ(page_->Apply(), S_OK);
  SHORT quest = 0;
  ASSERT_EQ(ctl_->get_QuestionableCondition(&quest), S_OK);
  EXPECT_EQ(quest, 528);
}

// Ids of the main page's controls.
constexpr int chkResetOnInitialize = 101, chkIDOnInitialize = 102, txtAddress = 105, cmdSetups = 107;

TEST_F(PageTest, MainPageShowsTheFirstControlAndWritesItOnlyOnApply) {
  ASSERT_EQ(ctl_->put_Address(CComBSTR(u"GPIB0::22")), S_OK);
  ASSERT_EQ(ctl_->put_ResetOnInitialize(VARIANT_TRUE), S_OK);
  Open(CLSID_Vlr81470MainPP, true);
  EXPECT_EQ(Title(), "Main");
  EXPECT_EQ(ItemText(104), "Address:");
  EXPECT_EQ(ItemText(103), "Connection options");
  EXPECT_EQ(ItemText(106), "&Discover");
  EXPECT_EQ(ItemText(cmdSetups), "&Setups");
  EXPECT_EQ(ItemText(txtAddress), "GPIB0::22");
  EXPECT_TRUE(Checked(chkResetOnInitialize));
  EXPECT_FALSE(Checked(chkIDOnInitialize));
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

  SetDlgItemTextW(window_, txtAddress, u"GPIB0::5::INSTR");
  Click(chkIDOnInitialize);
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  EXPECT_EQ(Address(), "GPIB0::22");  // nothing before Apply
  ASSERT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(Address(), "GPIB0::5::INSTR");
  VARIANT_BOOL id = VARIANT_FALSE, reset = VARIANT_FALSE;
  ASSERT_EQ(ctl_->get_IDOnInitialize(&id), S_OK);
  ASSERT_EQ(ctl_->get_ResetOnInitialize(&reset), S_OK);
  EXPECT_EQ(id, VARIANT_TRUE);
  EXPECT_EQ(reset, VARIANT_TRUE);
  CComBSTR other;
  ASSERT_EQ(second_->get_Address(&other), S_OK);
  EXPECT_EQ(Utf8(other), "GPIB0::10::INSTR");
}

TEST_F(PageTest, MainPageSetupsShowsTheSetupDialogAndActsOnNothing) {
  Open(CLSID_Vlr81470MainPP);
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    auto& dialog = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(dialog.Name(), "DlgSetups");
    EXPECT_EQ(dialog.Caption(), "Save/Load Waveform Generator Settings");
    QTest::mouseClick(dialog.Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDOK;
  });
  Click(cmdSetups);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
}

}  // namespace
