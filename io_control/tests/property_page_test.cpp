// The control's two property pages through IPropertyPage with a page site: the connection page
// filled from the first selected control, its changed flag and Apply; the console page with its
// address, state, commands and the disconnect at its end.
#include <QWidget>

#include "atl_proppage.h"
#include "instrument_comm_page.h"
#include "io_control_fixture.h"
#include "session_properties.h"
#include "standard_controls.h"
#include "taskmem.h"
#include "window.h"

namespace {

using namespace vlr::forms;
using vlr::ioctl::ScreenControls;

class PropertyPageTest : public IoControlTest {
 protected:
  static IUnknown* Unk(const CComPtr<_Vlr6261A>& c) { return static_cast<IUnknown*>(c.get()); }
  template <class P>
  CComPtr<IPropertyPage> Open(P** object, std::vector<IUnknown*> objects) {
    CComObject<P>* p = nullptr;
    EXPECT_EQ(CComObject<P>::CreateInstance(&p), S_OK);
    CComPtr<IPropertyPage> page(static_cast<IPropertyPage*>(p));
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetObjects(static_cast<ULONG>(objects.size()), objects.data()), S_OK);
    RECT rc{0, 0, 480, 330};
    EXPECT_EQ(page->Activate(VlrWindowFromWidget(&frame), &rc, TRUE), S_OK);
    *object = p;
    return page;
  }
  static std::string Title(IPropertyPage* page, DWORD* context = nullptr) {
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(&info), S_OK);
    std::string t = to_utf8(info.pszTitle);
    if (context) *context = info.dwHelpContext;
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    return t;
  }
  static void Close(IPropertyPage* page) {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  QWidget frame;
  CFakePageSite site;
};

TEST_F(PropertyPageTest, TheTerminatorListShowsTheControlsCode) {
  struct Case {
    SHORT code;
    int entries, selected;
    std::string text;
  } cases[] = {
      {10, 4, 0, "Linefeed (ANSI Code 10)"}, {-1, 4, 1, "(None)"},
      {13, 4, 2, "Carriage Return (ANSI Code 13)"}, {0, 4, 3, "NULL (ANSI Code 0)"},
      {65, 5, 4, "ANSI Character Code 65, \"A\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(control->put_ReadWriteTerminator(c.code == -1 ? CComVariant() : CComVariant(c.code)), S_OK);
    vlr::ioctl::CSessionProperties* object = nullptr;
    CComPtr<IPropertyPage> page = Open(&object, {Unk(control)});
    auto* list = object->Controls().Get<ComboBox>("ReadWriteTerminatorCombo");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ListCount(), c.entries);
    EXPECT_EQ(list->ListIndex(), c.selected);
    EXPECT_EQ(list->List(list->ListIndex()), c.text);
    EXPECT_TRUE(site.statuses.empty()) << "filling the page changes nothing";
    Close(page);
  }
}

TEST_F(PropertyPageTest, EditsMarkThePageAndApplyWritesTheFirstControlInOrder) {
  Instrument(19, {});
  ASSERT_EQ(Connect("GPIB0::19::INSTR"), S_OK);
  ASSERT_EQ(control->put_ReadWriteTerminator(CComVariant(static_cast<SHORT>(65))), S_OK);
  CComPtr<_Vlr6261A> second = NewControl();
  vlr::ioctl::CSessionProperties* object = nullptr;
  CComPtr<IPropertyPage> page = Open(&object, {Unk(control), Unk(second)});
  DWORD context = 0;
  EXPECT_EQ(Title(page, &context), "Connection Properties");
  EXPECT_EQ(context, 202u);
  const ScreenControls controls = object->Controls();
  EXPECT_EQ(controls.Get<Frame>("Frame2")->Caption(), "Address");
  EXPECT_EQ(controls.Get<Label>("lblTimeout")->Caption(), "Timeout (in Milliseconds)");
  EXPECT_EQ(controls.Get<TextBox>("txtAddress")->Text(), "GPIB0::19::INSTR");
  EXPECT_EQ(controls.Get<TextBox>("txtTimeout")->Text(), "5000");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  controls.Get<TextBox>("txtTimeout")->SetText("2500");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  ASSERT_FALSE(site.statuses.empty());
  EXPECT_EQ(site.statuses.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE));
  controls.Get<TextBox>("txtAddress")->SetText("GPIB0::20::INSTR");
  ASSERT_EQ(page->Apply(), S_OK) << TakeError().description;
  CComVariant timeout;
  control->get_Timeout(&timeout);
  EXPECT_EQ(timeout.lVal, 2500);
  CComVariant terminator;
  control->get_ReadWriteTerminator(&terminator);
  EXPECT_EQ(terminator.iVal, 65) << "the code's own entry writes nothing";
  EXPECT_EQ(events.disconnects, std::vector<std::string>{"GPIB0::19::INSTR"});
  EXPECT_FALSE(Connected()) << "the new address is stored, not connected to";
  EXPECT_EQ(Address(), "GPIB0::20::INSTR");
  CComBSTR untouched;
  second->get_Address(&untouched);
  EXPECT_EQ(Text(untouched), "GPIB0::22");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  // "(None)" applied leaves no terminator.
  controls.Get<ComboBox>("ReadWriteTerminatorCombo")->SetListIndex(1);
  controls.Get<TextBox>("txtAddress")->SetText("GPIB0::21::INSTR");
  ASSERT_EQ(page->Apply(), S_OK) << TakeError().description;
  control->get_ReadWriteTerminator(&terminator);
  EXPECT_EQ(terminator.iVal, -1);
  Close(page);
}

TEST_F(PropertyPageTest, ATimeOutThatIsNoNumberStopsApplyAtItsFirstStep) {
  vlr::ioctl::CSessionProperties* object = nullptr;
  CComPtr<IPropertyPage> page = Open(&object, {Unk(control)});
  const ScreenControls controls = object->Controls();
  controls.Get<TextBox>("txtTimeout")->SetText("soon");
  controls.Get<ComboBox>("ReadWriteTerminatorCombo")->SetListIndex(2);
  controls.Get<TextBox>("txtAddress")->SetText("GPIB0::5::INSTR");
  EXPECT_EQ(page->Apply(), DISP_E_TYPEMISMATCH);
  const Raised e = TakeError();
  EXPECT_EQ(e.description, "Type mismatch");
  EXPECT_EQ(e.context, 750u);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  CComVariant terminator;
  control->get_ReadWriteTerminator(&terminator);
  EXPECT_EQ(terminator.iVal, 10);
  EXPECT_EQ(Address(), "GPIB0::22");
  Close(page);
}

TEST_F(PropertyPageTest, TheConsolePageShowsTheControlRunsCommandsAndDisconnectsAtItsEnd) {
  auto i = Instrument(21, {{"*IDN?", "VELORIN,Y,2,2\n"}});
  ASSERT_EQ(Connect("GPIB0::21::INSTR"), S_OK);
  CComObject<vlr::ioctl::CInstrumentCommPage>* raw = nullptr;
  ASSERT_EQ(CComObject<vlr::ioctl::CInstrumentCommPage>::CreateInstance(&raw), S_OK);
  CComPtr<IPropertyPage> fresh(static_cast<IPropertyPage*>(raw));
  EXPECT_EQ(Title(fresh), "Instrument Discovery/Communications");
  fresh.Release();

  vlr::ioctl::CInstrumentCommPage* object = nullptr;
  CComPtr<IPropertyPage> page = Open(&object, {Unk(control)});
  DWORD context = 0;
  EXPECT_EQ(Title(page, &context), "Instrument Communications");
  EXPECT_EQ(context, 201u);
  const ScreenControls controls = object->Controls();
  EXPECT_EQ(controls.Get<Label>("lblAddressString")->Caption(), "GPIB0::21::INSTR");
  EXPECT_EQ(controls.Get<Label>("CommMessage")->Caption(), "Connected");
  EXPECT_TRUE(controls.Get<Shape>("ConnectImage")->Visible());
  controls.Get<CommandButton>("IDNBTN")->SetValue(true);
  EXPECT_NE(controls.Get<TextBox>("ResultsBox")->Text().find("VELORIN,Y,2,2"), std::string::npos);
  EXPECT_EQ(i->Problems(), "");
  EXPECT_TRUE(Connected());
  Close(page);
  EXPECT_FALSE(Connected()) << "a connection made at design time does not outlive the page";
  EXPECT_EQ(events.disconnects.size(), 1u);
}

TEST_F(PropertyPageTest, TheConsolePageKeepsItsEnglishButTakesTheLanguagesTitle) {
  Register("vlr_io_control_fixture.so");
  ASSERT_EQ(control->put_CountryCode(33), S_OK);
  vlr::ioctl::CInstrumentCommPage* object = nullptr;
  CComPtr<IPropertyPage> page = Open(&object, {Unk(control)});
  EXPECT_EQ(Title(page), "Communications avec l'instrument");
  EXPECT_EQ(object->Controls().Get<CommandButton>("OutputBtn")->Caption(), "&Output");
  EXPECT_EQ(object->Controls().Get<Label>("CommMessage")->Caption(), "Non connecté");
  Close(page);
}

}  // namespace
