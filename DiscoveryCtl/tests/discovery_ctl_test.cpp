// The discovery control as a host's connection dialog uses it: scanning, identifying, the rows
// and their marks, connecting and disconnecting, reading the settings back, its stored
// properties, its events and its failure messages.
#include <QMouseEvent>

#include <algorithm>

#include "VlrRS232.h"
#include "discovery_fixture.h"
#include "resources_agent.h"
#include "shared_resources.h"
#include "wait_form.h"

namespace discovery_test {
namespace {

using vlr::forms::ListItem;

// The expected rows hold "Velorin Labs" and "81470A" without the blanks, so the comparisons fail
// if the control stops trimming the fields of the reply.
constexpr const char* kArb = "  Velorin Labs , 81470A ,SIM-7,1.2";  // fields padded with blanks
constexpr const char* kOther = "Other Maker,Model X,1,1";
constexpr UINT kCritical = MB_OK | MB_ICONHAND;

// The line breaks here are real control characters, unlike the printed backslashes in the COM port
// message. A failed connect uses the first line alone, without the advice.
std::string IdentifyFailure(const std::string& key) {
  return "Failed to connect to instrument at " + key + "\r\n\r\nPlease check your settings and connections and try again.";
}

// The three addresses stay empty until ServeThree has run. A test that serves its own instruments
// has to fill in the ones it uses.
class DiscoveryCtlTest : public DiscoveryTest {
 protected:
  // Two generators and an instrument that never answers, on loopback ports.
  void ServeThree() {
    // The order of the arguments decides the index in Resources(). The second instrument is served
    // as an 81430A but answers with kOther, so its row reads "Model X" and a supported-model key
    // "81430A" does not make it supported.
    Serve({"--tcp", "81470A", "--idn", kArb, "--tcp", "81430A", "--idn", kOther, "--tcp", "81430A", "--fault", "no-reply"});
    arb_ = sim_.Resources()[0];
    other_ = sim_.Resources()[1];
    silent_ = sim_.Resources()[2];
  }
  // Assigning the settings is what starts the scan, so everything the scan depends on has to be in
  // place before this call. The ASSERT leaves just this helper; after a failure the calling test
  // goes on.
  void Give(_CIOSettings* s) {
    settings_ = s;
    ASSERT_EQ(ctl_->put_IOSettingInfo(s), S_OK);
  }
  std::string arb_, other_, silent_;
};

// Follows the normal path of a host dialog: the assignment scans and fills the address list, and
// identifying then fills the table, enables the connect button and raises the selection event.
TEST_F(DiscoveryCtlTest, SettingTheSettingsScansAndIdentifyingListsRowsWithSupportedOnesBold) {
  ServeThree();
  Place();
  Give(ArbSettings({"81430A", "81470A"}));

  // The LAN scan lists what the manager finds, in its order; the first entry is selected.
  std::vector<std::string> lan;
  // The list can hold entries other than LAN ones, so these are picked out by their prefix before
  // the order is compared.
  for (const std::string& e : Entries())
    if (e.rfind("TCPIP", 0) == 0) lan.push_back(e);
  EXPECT_EQ(lan, (std::vector<std::string>{arb_, other_, silent_}));
  EXPECT_TRUE(Addresses().Selected(0));
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("identifyInstrumentBtn").isEnabled());
  EXPECT_FALSE(Part<vlr::forms::CommandButton>("connectBtn").isEnabled());
  EXPECT_TRUE(selected_.empty());  // no session was handed over
  EXPECT_EQ(Part<vlr::forms::Frame>("IdentifiedInstrumentsFrame").Caption(), "Identified Instruments on My Computer");
  EXPECT_EQ(Part<vlr::forms::Label>("hostLabel").Caption(), "My Computer");
  CComVariant host;
  ASSERT_EQ(settings_->get_SelectedHost(&host), S_OK);
  EXPECT_EQ(Utf8(host.bstrVal), "My Computer");  // an empty host is the local computer

  // arb_ is identified first and other_ is then put above it, which is why the supported row ends
  // up second and still has to be the selected one.
  Identify({arb_, other_});
  // Each new row goes to the top; the supported one is bold, selected and connectable.
  const std::vector<Row> expected = {{"", "Model X", "Other Maker", other_, false, false},
                                     {"Arb", "81470A", "Velorin Labs", arb_, true, false}};
  EXPECT_EQ(Table(), expected);
  ASSERT_NE(Rows().SelectedItem(), nullptr);
  EXPECT_EQ(Rows().SelectedItem()->SubItems(3), arb_);
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("connectBtn").isEnabled());
  EXPECT_FALSE(Part<vlr::forms::CommandButton>("disconnectBtn").isEnabled());
  // Two rows were added but one event came, for the supported instrument.
  EXPECT_EQ(selected_, std::vector<bool>{true});
  EXPECT_TRUE(answerer_->boxes.empty());
  // The connection labels stand out: the resource's font size (8) and 5 points.
  EXPECT_EQ(Part<vlr::forms::Label>("ConnectedMsg").FontSize(), 13.0);
  EXPECT_FALSE(Part<vlr::forms::Label>("NotConnectedMsg").isHidden());
  // Column widths: 38, 15, 30 and 20 % of the list's width.
  vlr::forms::ListView& lv = Rows();
  // ColumnHeaders counts from 1. The tolerance of 15 twips is one pixel, which allows for rounding
  // when the widths are turned into whole pixels.
  EXPECT_NEAR(lv.ColumnHeaders()(1).Width(), lv.Width() * 0.38f, 15.0f);
  EXPECT_NEAR(lv.ColumnHeaders()(4).Width(), lv.Width() * 0.20f, 15.0f);
}

// A dialog sizes the control and hands it the settings before it is shown; the columns are
// shares of the list as laid out for that size, not of the list's size before any layout.
TEST_F(DiscoveryCtlTest, ColumnWidthsAreSharesOfTheListAtTheSizeGivenBeforeShowing) {
  Place();
  // The window is hidden before it is resized and stays so through the assignment; the isVisible
  // check below makes sure that the widths really were worked out unseen.
  const HWND window = box_->Host().ControlWindow();
  ::ShowWindow(window, SW_HIDE);
  ::MoveWindow(window, 0, 0, 600, 300, FALSE);
  Give(ArbSettings({"81470A"}));
  vlr::forms::ListView& lv = Rows();
  EXPECT_FALSE(lv.isVisible());
  // 600 - 208 - 4 - 16 leaves 372 pixels, or 5580 twips at 15 to the pixel. The first column is
  // then about 2120 twips wide and the third 1674.
  const int list = 600 - 208 - 4 - 16;  // the address frame, the gaps and the frame's margins
  EXPECT_EQ(lv.width(), list);
  EXPECT_NEAR(lv.ColumnHeaders()(1).Width(), vlr::forms::PixelsToTwips(list) * 0.38f, 15.0f);
  EXPECT_NEAR(lv.ColumnHeaders()(3).Width(), vlr::forms::PixelsToTwips(list) * 0.30f, 15.0f);
}

// Covers two ways to fail, an instrument that accepts the connection but stays silent and an
// address where nothing listens. Both must end in the same message and the same kind of row.
TEST_F(DiscoveryCtlTest, InstrumentsThatFailToAnswerGetAMessageAndARowAtTheEnd) {
  ServeThree();
  // The address is appended to the list already in VLR_IO_RESOURCES, so ServeThree has to come
  // first: getenv returns null for an unset variable, and no std::string can be made from that.
  const std::string closed = ClosedLanAddress();
  ::setenv("VLR_IO_RESOURCES", (std::string(::getenv("VLR_IO_RESOURCES")) + closed).c_str(), 1);
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({arb_});

  struct Case {
    std::string address;
    const char* why;
  };
  const Case cases[] = {{silent_, "no reply to *IDN?"}, {closed, "nothing listens"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Forgets the box of the previous case, so the count of one below belongs to this case alone.
    answerer_->boxes.clear();
    Identify({c.address});
    ASSERT_EQ(answerer_->boxes.size(), 1u);
    EXPECT_EQ(answerer_->boxes[0].text, IdentifyFailure(c.address));
    EXPECT_EQ(answerer_->boxes[0].caption, "Error");
    EXPECT_EQ(answerer_->boxes[0].style, kCritical);
    // The pointer was recorded while the box was up. The next check reads the present one, which
    // must be back to normal even though identifying failed.
    EXPECT_EQ(answerer_->boxes[0].pointer, vlr::forms::vbHourglass);  // still identifying
    EXPECT_EQ(vlr::forms::Screen().MousePointer(), vlr::forms::vbDefault);
    // A row for a failed instrument goes to the end, whereas an answering instrument is added at
    // the top.
    const Row last = Table().back();
    EXPECT_EQ(last, (Row{"", "???", "???", c.address, false, false}));
  }
  EXPECT_EQ(Table().front().address, arb_);  // the rows before stay where they were
}

// With the key "*" among the models, silence is no longer an error: the row gets its own text
// instead of question marks, and no message box appears.
TEST_F(DiscoveryCtlTest, WithTheAllModelsKeyEveryRowIsBoldAndSilenceIsARowWithoutAMessage) {
  ServeThree();
  Place();
  CComPtr<_CIOSettings> s = ArbSettings({});
  // The key has to be in the collection before Give, because the assignment itself is expected to
  // hide the type column.
  Put(models_, "*", "*");
  Give(s);
  vlr::forms::ListView& lv = Rows();
  EXPECT_EQ(lv.ColumnHeaders()(1).Width(), 0.0f);  // the instrument-type column is hidden
  EXPECT_NEAR(lv.ColumnHeaders()(3).Width(), lv.Width() * 0.46f, 15.0f);

  // The silent instrument comes second and lands on top, as a supported one does. The row of
  // other_ is bold as well, but its type stays empty because its model matches no key.
  Identify({other_, silent_});
  EXPECT_TRUE(answerer_->boxes.empty());
  // The key "*" occurs in the text of a silent instrument's row, so that row counts as supported.
  const std::vector<Row> expected = {{"Arb", "Did Not Respond to *IDN?", "???", silent_, true, false},
                                     {"", "Model X", "Other Maker", other_, true, false}};
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(selected_, std::vector<bool>{true});

  // Later settings without the key show the type column again, but the flag stays.
  Give(ArbSettings({"81470A"}));
  EXPECT_NEAR(lv.ColumnHeaders()(1).Width(), lv.Width() * 0.38f, 15.0f);
  Identify({other_});
  // The row was updated where it stood, below the silent one, and is still bold although its model
  // is not in the new settings.
  EXPECT_EQ(Table()[1], (Row{"", "Model X", "Other Maker", other_, true, false}));
  EXPECT_TRUE(answerer_->boxes.empty());
}

// A row is looked up by address, so identifying again must not add a second one. Its position
// changes just when it turns from unsupported to supported.
TEST_F(DiscoveryCtlTest, IdentifyingAgainUpdatesTheRowAndARowThatBecomesSupportedMovesToTheTop) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({other_});
  Identify({arb_});
  ASSERT_EQ(Table().size(), 2u);
  EXPECT_EQ(Table()[0].address, arb_);

  Identify({arb_});  // in place: still two rows, the same order
  EXPECT_EQ(Table().size(), 2u);
  EXPECT_EQ(Table()[0].address, arb_);

  // There is no new Give here: the control works on the collection object it was handed, so a key
  // the host adds later counts from the next identification on. other_ then moves from below arb_
  // to above it.
  Put(models_, "Model X", "Model X");  // the host's very collection
  Identify({other_});
  const std::vector<Row> expected = {{"Arb", "Model X", "Other Maker", other_, true, false},
                                     {"Arb", "81470A", "Velorin Labs", arb_, true, false}};
  EXPECT_EQ(Table(), expected);

  // Collection.Remove takes a key or a position. A string variant makes it look for the key.
  CComVariant key(u"81470A");
  ASSERT_EQ(models_->Remove(&key), S_OK);  // no longer supported: the row keeps its place and its bold
  Identify({arb_});
  EXPECT_EQ(Table(), expected);
}

// Walks through connect, connect again and disconnect, checking after each step that the settings
// object, the row's mark, the buttons and the two labels agree.
TEST_F(DiscoveryCtlTest, ConnectOpensTheRowsAddressOnceAndDisconnectLetsItGo) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({arb_});

  Press("connectBtn");
  EXPECT_EQ(IOObjectAddress(), arb_);  // LAN addresses are upper case already
  EXPECT_TRUE(Table()[0].connected);
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("disconnectBtn").isEnabled());
  EXPECT_FALSE(Part<vlr::forms::Label>("ConnectedMsg").isHidden());
  EXPECT_TRUE(Part<vlr::forms::Label>("NotConnectedMsg").isHidden());
  CComPtr<IDispatch> first;
  ASSERT_EQ(settings_->get_IOObject(&first), S_OK);

  Press("connectBtn");  // the same address on the same host opens nothing new
  CComPtr<IDispatch> again;
  ASSERT_EQ(settings_->get_IOObject(&again), S_OK);
  // Compares the objects, not the addresses: a session closed and opened again would have the same
  // address and go unnoticed.
  EXPECT_EQ(again.get(), first.get());

  Press("disconnectBtn");
  EXPECT_EQ(IOObjectAddress(), "<none>");
  EXPECT_FALSE(Table()[0].connected);
  EXPECT_FALSE(Part<vlr::forms::CommandButton>("disconnectBtn").isEnabled());
  EXPECT_TRUE(Part<vlr::forms::Label>("ConnectedMsg").isHidden());
  EXPECT_FALSE(Part<vlr::forms::Label>("NotConnectedMsg").isHidden());
  // One event for one disconnect; neither of the two connects raised it.
  EXPECT_EQ(disconnects_, 1);
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(DiscoveryCtlTest, AConnectThatCannotOpenSaysSoAndChangesNothing) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({arb_});
  // The row stays bold and selected, so the button can still be pressed and the failure comes from
  // opening the address, not from a disabled control.
  sim_.Stop();  // the instrument goes away after it was identified

  Press("connectBtn");
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, "Failed to connect to instrument at " + arb_);
  EXPECT_EQ(answerer_->boxes[0].style, kCritical);
  EXPECT_EQ(IOObjectAddress(), "<none>");
  EXPECT_FALSE(Table()[0].connected);
}

// The host may pass in a session it opened itself. The control has to use that one for identifying
// and must not replace it with its own.
TEST_F(DiscoveryCtlTest, ASessionHandedOverIsIdentifiedAndMarkedConnected) {
  ServeThree();
  Place();
  CComPtr<IVlrIOManager> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  CComPtr<IVlrIOSession> session;
  ASSERT_EQ(manager->Open(Bstr(arb_), &session), S_OK);
  CComPtr<_CIOSettings> s = ArbSettings({"81470A"});
  // The session goes into the settings before Give, since the control picks it up during the
  // assignment. No call to Identify follows: the row checked below comes from the assignment
  // alone.
  ASSERT_EQ(s->put_IOObject(session), S_OK);
  Give(s);

  EXPECT_EQ(Table(), (std::vector<Row>{{"Arb", "81470A", "Velorin Labs", arb_, true, true}}));
  EXPECT_EQ(selected_, std::vector<bool>{true});
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("disconnectBtn").isEnabled());
  Press("connectBtn");  // already connected to it: the host's session stays
  CComPtr<IDispatch> kept;
  ASSERT_EQ(settings_->get_IOObject(&kept), S_OK);
  // Both sides are compared as IVlrIOSession, because two interfaces of one COM object may have
  // different pointer values.
  EXPECT_EQ(CComPtr<IVlrIOSession>::from(kept.get()).get(), session.get());
}

TEST_F(DiscoveryCtlTest, ASilentSessionHandedOverStillTellsTheHostItIsSupported) {
  ServeThree();
  Place();
  CComPtr<IVlrIOManager> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  CComPtr<IVlrIOSession> session;
  ASSERT_EQ(manager->Open(Bstr(silent_), &session), S_OK);
  CComPtr<_CIOSettings> s = ArbSettings({"81470A"});
  ASSERT_EQ(s->put_IOObject(session), S_OK);
  Give(s);
  // The event says true although the row below is neither bold nor marked connected. For a
  // handed-over session the event and the row must be checked apart.
  EXPECT_EQ(selected_, std::vector<bool>{true});
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, IdentifyFailure(silent_));
  EXPECT_EQ(Table(), (std::vector<Row>{{"", "???", "???", silent_, false, false}}));
}

// With the buttons hidden, the user has no way to connect, so reading the settings does it: the
// getter opens the selected row if it is supported and otherwise leaves no session.
TEST_F(DiscoveryCtlTest, WithoutConnectButtonsReadingTheSettingsOpensTheSelectedSupportedRow) {
  ServeThree();
  Place();
  ASSERT_EQ(ctl_->put_ConnectButtonsVisible(VARIANT_FALSE), S_OK);
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("connectBtn").isHidden());
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("disconnectBtn").isHidden());
  Give(ArbSettings({"81470A"}));

  CComPtr<_CIOSettings> read;
  ASSERT_EQ(ctl_->get_IOSettingInfo(&read), S_OK);
  EXPECT_EQ(read.get(), settings_.get());
  EXPECT_EQ(IOObjectAddress(), "<none>");  // nothing identified, nothing selected

  // The entries are identified in the order of the address list, not of this argument: arb_ comes
  // first and other_ lands above it, as the check of the first row below confirms.
  Identify({other_, arb_});
  EXPECT_TRUE(Part<vlr::forms::Label>("ConnectedMsg").isHidden());  // no connection state without the buttons
  EXPECT_TRUE(Part<vlr::forms::Label>("NotConnectedMsg").isHidden());
  // Emptied before its address is passed again, so the reference from the first read is released
  // and not overwritten.
  read = nullptr;
  ASSERT_EQ(ctl_->get_IOSettingInfo(&read), S_OK);
  EXPECT_EQ(IOObjectAddress(), arb_);

  ASSERT_EQ(Table()[0].address, other_);
  // ListItems counts from 1 and Table() from 0, so item 1 is the row just checked as Table()[0].
  Rows().ListItems()(1).SetSelected(true);  // a row that is not supported
  ASSERT_EQ(Rows().SelectedItem()->SubItems(3), other_);
  read = nullptr;
  ASSERT_EQ(ctl_->get_IOSettingInfo(&read), S_OK);
  // The session opened by the previous read is gone: a read with an unsupported row selected
  // clears it and does not hand back the old one.
  EXPECT_EQ(IOObjectAddress(), "<none>");
}

TEST_F(DiscoveryCtlTest, ReadingTheSettingsFailsWhenTheSelectedRowCannotBeOpened) {
  ServeThree();
  Place();
  ASSERT_EQ(ctl_->put_ConnectButtonsVisible(VARIANT_FALSE), S_OK);
  Give(ArbSettings({"81470A"}));
  Identify({arb_});
  sim_.Stop();
  CComPtr<_CIOSettings> read;
  // Here the caller learns of the failure from the result code. No message box appears, unlike
  // with the connect button, and the output pointer stays null.
  EXPECT_TRUE(FAILED(ctl_->get_IOSettingInfo(&read)));
  EXPECT_EQ(read.get(), nullptr);
  EXPECT_EQ(IOObjectAddress(), "<none>");
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(DiscoveryCtlTest, ClicksOnTheRowsTellTheHostWhetherTheModelIsSupported) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({arb_, other_});
  // Drops the event raised while identifying, so the list compared below holds just the two
  // clicks.
  selected_.clear();
  vlr::forms::ListView& lv = Rows();
  // Gives the list enough room for both rows to have a rectangle inside the viewport, from which
  // the click positions are taken.
  Face()->resize(700, 320);
  // Item views receive mouse input on their viewport, so the events go there. sendEvent returns
  // after the event has been handled, which lets the checks follow at once without running an
  // event loop.
  auto click = [&](long row) {
    QRect r = lv.visualItemRect(lv.ListItems()(row).widget());
    const QPoint at = r.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, lv.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(lv.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, lv.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(lv.viewport(), &release);
  };
  ASSERT_EQ(Table()[0].address, other_);
  // Row 1 is other_, which is unsupported, and row 2 is arb_. The events are therefore false and
  // then true, and the connect button follows them.
  click(1);
  EXPECT_FALSE(Part<vlr::forms::CommandButton>("connectBtn").isEnabled());
  click(2);
  EXPECT_TRUE(Part<vlr::forms::CommandButton>("connectBtn").isEnabled());
  EXPECT_EQ(selected_, (std::vector<bool>{false, true}));

  // A double click connects a bold row, and only a bold row.
  auto doubleClick = [&](long row) {
    // Sends the double-click event by itself, without the press that normally precedes it. That is
    // why the row is selected in code before each call.
    const QPoint at = lv.visualItemRect(lv.ListItems()(row).widget()).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, lv.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(lv.viewport(), &dbl);
  };
  lv.ListItems()(1).SetSelected(true);
  doubleClick(1);
  EXPECT_EQ(IOObjectAddress(), "<none>");
  lv.ListItems()(2).SetSelected(true);
  doubleClick(2);
  EXPECT_EQ(IOObjectAddress(), arb_);
  EXPECT_TRUE(Table()[1].connected);
}

// A serial port needs line settings before it can be opened, so identifying one shows a settings
// dialog first. The chosen settings become part of the row's address.
TEST_F(DiscoveryCtlTest, SerialPortsAreIdentifiedUnderTheAddressThatCarriesTheirSettings) {
  Serve({"--serial", "81470A", "--idn", kArb, "--tcp", "81430A", "--idn", kOther});
  // ServeThree is not used here, so other_ is taken from the second simulated instrument. The
  // first one is reached as COM7 through the variable set below.
  other_ = sim_.Resources()[1];
  ::setenv("VLR_IO_RESOURCES", ("COM7@" + sim_.Resources()[0] + ";" + other_).c_str(), 1);
  Place();
  // The host's line settings, under the key hosts use.
  CComPtr<IVlrSerialConfig> line;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrSerialConfiguration, nullptr, CLSCTX_ALL, IID_IVlrSerialConfig,
                             reinterpret_cast<void**>(&line)),
            S_OK);
  // These values come back as text in the address checked further down: 19200 as BAUD=19200,
  // parity 3 as EVEN, 7 data bits as SIZE=7 and handshake 2 as XON_XOFF.
  line->put_BaudRate(19200);
  line->put_Parity(3);
  line->put_DataBits(7);
  line->put_Handshake(2);
  CComPtr<_CIOSettings> s = ArbSettings({"81470A"});
  CComPtr<_Collection> objects = NewCollection();
  // The object is stored as an IDispatch variant under the key "RS232". It must be in the settings
  // before Give so that the scan can start the port from these values.
  Put(objects, CComVariant(static_cast<IDispatch*>(line.get())), "RS232");
  ASSERT_EQ(s->put_IOConfigurationObjects(objects), S_OK);
  Give(s);
  const std::vector<std::string> entries = Entries();
  ASSERT_NE(std::find(entries.begin(), entries.end(), "COM7"), entries.end());

  std::vector<std::string> captions;
  // Called for a dialog the control shows; it notes the caption and then cancels. The captions
  // prove that the dialog appeared once, for the port, and not for the LAN entry.
  answerer_->form = [&](vlr::forms::Form& f) {
    captions.push_back(f.Caption());
    Press(f, "CancelBtn");
  };
  Identify({"COM7", other_});  // a cancelled port is skipped, the other entries are not
  EXPECT_EQ(captions, std::vector<std::string>{"COM7 Settings"});
  EXPECT_EQ(Table(), (std::vector<Row>{{"", "Model X", "Other Maker", other_, false, false}}));

  // The same dialog is now accepted unchanged, so the address has to show the host's own line
  // settings.
  answerer_->form = [&](vlr::forms::Form& f) { Press(f, "closeBtn"); };
  Identify({"COM7"});
  const std::string address = "COM7::BAUD=19200,PARITY=EVEN,SIZE=7,HANDSHAKE=XON_XOFF";
  EXPECT_EQ(Table()[0], (Row{"Arb", "81470A", "Velorin Labs", address, true, false}));
  EXPECT_TRUE(answerer_->boxes.empty());
  // The list entry is "COM7" while the row's address goes on with "::BAUD=...", so a plain
  // comparison would miss it and add a third row.
  Identify({"COM7"});  // the port's row is found by the entry its address begins with
  EXPECT_EQ(Table().size(), 2u);
  EXPECT_EQ(Table()[0].address, address);
}

TEST_F(DiscoveryCtlTest, AFailingScanSaysSoAndTheNextScanStillRuns) {
  ServeThree();
  // Without the RS-232 class there is no serial configuration to start the ports from.
  const std::string bin = vlr::testing::build_bin_dir();
  // The class has to be unregistered before the settings are given, because the scan of the ports
  // is what needs it.
  ASSERT_EQ(std::system((bin + "/regsvr -u -s " + bin + "/VlrRS232.so").c_str()), 0);
  Place();
  Give(ArbSettings({"81470A"}));
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  // A rfind that may match at position 0 alone is a test for the beginning; the error description
  // after it is left open. The doubled backslashes are deliberate: the text prints them, as the
  // string table holds them.
  EXPECT_EQ(answerer_->boxes[0].text.rfind("Failed to query COM ports\\r\\nError Description", 0), 0u)
      << answerer_->boxes[0].text;
  EXPECT_EQ(answerer_->boxes[0].caption, "Error");
  EXPECT_EQ(answerer_->boxes[0].style, kCritical);
  const std::vector<std::string> entries = Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), arb_), entries.end());
}

// Covers both ways out of the advanced dialog. Closing it keeps the host and the rows; confirming
// a host starts over with a new manager, a new scan and an empty table.
TEST_F(DiscoveryCtlTest, AdvancedSwitchesToTheHostTheDialogChoseAndANoChoiceChangesNothing) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  Identify({arb_});

  answerer_->form = [&](vlr::forms::Form& f) { f.Hide(); };  // closed before any host was made
  Press("advancedBtn");
  EXPECT_EQ(Table().size(), 1u);
  CComVariant host;
  ASSERT_EQ(settings_->get_SelectedHost(&host), S_OK);
  EXPECT_EQ(Utf8(host.bstrVal), "My Computer");

  answerer_->form = [&](vlr::forms::Form& f) {
    // The local computer under another spelling: the dialog makes a local manager for it.
    PartOf<vlr::forms::ComboBox>(f.Window(), "hostCombo")->SetText("MY COMPUTER");
    Press(f, "OkButton");
  };
  Press("advancedBtn");
  // Frees the string from the first read before the variant is used as an output again.
  host.Clear();
  ASSERT_EQ(settings_->get_SelectedHost(&host), S_OK);
  EXPECT_EQ(Utf8(host.bstrVal), "MY COMPUTER");
  EXPECT_EQ(Part<vlr::forms::Label>("hostLabel").Caption(), "MY COMPUTER");
  EXPECT_EQ(Part<vlr::forms::Frame>("IdentifiedInstrumentsFrame").Caption(), "Identified Instruments on MY COMPUTER");
  // The rows belonged to the previous host, so none may remain after the switch, and without a row
  // there is nothing to connect to.
  EXPECT_TRUE(Table().empty());
  const std::vector<std::string> entries = Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), arb_), entries.end());  // scanned on the new manager
  EXPECT_FALSE(Part<vlr::forms::CommandButton>("connectBtn").isEnabled());
  EXPECT_TRUE(answerer_->boxes.empty());
  // Runs the whole path once more to show that the new manager can open sessions and not just list
  // addresses.
  Identify({arb_});
  Press("connectBtn");
  EXPECT_EQ(IOObjectAddress(), arb_);
}

TEST_F(DiscoveryCtlTest, AHostThatCannotBeReachedFailsTheAssignmentBeforeAnyScan) {
  ServeThree();
  Place();
  CComPtr<_CIOSettings> s = ArbSettings({"81470A"});
  ASSERT_EQ(s->put_SelectedHost(CComVariant(u"LABPC-7")), S_OK);
  // Set by hand in place of Give, which would report the expected failure code as a test failure.
  settings_ = s;
  EXPECT_EQ(ctl_->put_IOSettingInfo(s), HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  // The name of the host is already on display when the assignment fails, so the user can see
  // which computer was meant. The address list stays empty and the error reaches the host as a
  // result code, not as a box.
  EXPECT_EQ(Part<vlr::forms::Label>("hostLabel").Caption(), "LABPC-7");
  EXPECT_EQ(Part<vlr::forms::Frame>("IdentifiedInstrumentsFrame").Caption(), "Identified Instruments on LABPC-7");
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(DiscoveryCtlTest, TheAddressListsTooltipIsTheEntryUnderThePointer) {
  ServeThree();
  Place();
  Give(ArbSettings({"81470A"}));
  vlr::forms::ListBox& list = Addresses();
  const int count = list.ListCount();
  ASSERT_GE(count, 3);
  // Entries are 210 twips (14 pixels) apart, counted from the top entry.
  struct Case {
    int y_px;
    int entry;  // -1: below the last one
  };
  // The entry is the pixel divided by 14: 13 gives 0 and 14 gives 1. With 3 entries the last case
  // is pixel 42, which gives 3, one past the last index, and the tooltip must be empty.
  const Case cases[] = {{0, 0}, {13, 0}, {14, 1}, {14 * count, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y_px);
    const QPoint at(5, c.y_px);
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    EXPECT_EQ(list.ToolTipText(), c.entry < 0 ? std::string() : list.List(c.entry));
  }
}

// Saves both properties as false, then loads them into a new control twice: once complete and once
// with the buttons key taken out.
TEST_F(DiscoveryCtlTest, ThePropertiesAreStoredAndAMissingOneReadsAsTrue) {
  Place();
  ASSERT_EQ(ctl_->put_ConnectButtonsVisible(VARIANT_FALSE), S_OK);
  ASSERT_EQ(ctl_->put_SupportInstrumentsLabelVisible(VARIANT_FALSE), S_OK);
  MemoryBag bag;
  ASSERT_EQ(box_->Host().SaveToPropertyBag(&bag), S_OK);
  for (const char16_t* key : {u"ConnectButtonsVisible", u"SupportInstrumentsLabelVisible"}) {
    ASSERT_EQ(bag.values.count(key), 1u);
    EXPECT_EQ(bag.values[key].vt, VT_BOOL);
    EXPECT_EQ(bag.values[key].boolVal, VARIANT_FALSE);
  }

  struct Case {
    bool keep_buttons_key;
    VARIANT_BOOL buttons;
  };
  for (const Case& c : {Case{true, VARIANT_FALSE}, Case{false, VARIANT_TRUE}}) {
    SCOPED_TRACE(c.keep_buttons_key);
    // Works on a copy, so erasing the key in one case leaves the saved bag whole for another.
    MemoryBag stored = bag;
    if (!c.keep_buttons_key) stored.values.erase(u"ConnectButtonsVisible");
    // The test's own reference to the control is let go before its host is destroyed; Place then
    // makes a fresh pair that has not seen the earlier values.
    ctl_ = nullptr;
    box_.reset();
    Place();
    ASSERT_EQ(box_->Host().LoadFromPropertyBag(&stored), S_OK);
    VARIANT_BOOL buttons = 0, label = 0;
    ctl_->get_ConnectButtonsVisible(&buttons);
    ctl_->get_SupportInstrumentsLabelVisible(&label);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(label, VARIANT_FALSE);
    // The value read back is not enough: the loaded property must also have been applied to the
    // visible parts.
    EXPECT_EQ(Part<vlr::forms::CommandButton>("connectBtn").isHidden(), c.buttons == VARIANT_FALSE);
    EXPECT_TRUE(Part<vlr::forms::Label>("supportInstrumentsLabel").isHidden());
  }
}

TEST_F(DiscoveryCtlTest, GivenResourcesRelabelThePartsAndRenameTheLocalHost) {
  ServeThree();
  Place();
  CComPtr<IVlrResource> german = TestResource::Make();
  ASSERT_EQ(ctl_->putref_VlrResourceClient_Resources(german), S_OK);
  EXPECT_EQ(Part<vlr::forms::Frame>("Frame1").Caption(), "Adressen");
  // Qt counts header columns from 0, so 3 is the fourth column, the one holding the address.
  EXPECT_EQ(Rows().headerItem()->text(3).toStdString(), "Adresse");
  CComPtr<IVlrResource> current;
  ASSERT_EQ(ctl_->get_VlrResourceClient_Resources(&current), S_OK);
  EXPECT_EQ(current.get(), german.get());
  LONG country = 0;
  ASSERT_EQ(ctl_->get_VlrResourceClient_CountryCode(&country), S_OK);
  EXPECT_EQ(country, 49);
  // Null is refused with a failure code, and the read that follows must still return the resources
  // set before.
  EXPECT_TRUE(FAILED(ctl_->putref_VlrResourceClient_Resources(nullptr)));  // refused: nothing changes
  current = nullptr;
  ASSERT_EQ(ctl_->get_VlrResourceClient_Resources(&current), S_OK);
  EXPECT_EQ(current.get(), german.get());

  // ArbSettings names no host, so the control fills in its own text for the local computer. That
  // text now comes from the given resources, and it must still be recognised as local or the scan
  // would find nothing.
  Give(ArbSettings({"81470A"}));  // an empty host is now the new local-host text
  EXPECT_EQ(Part<vlr::forms::Label>("hostLabel").Caption(), "Mein Rechner");
  EXPECT_EQ(Part<vlr::forms::Frame>("IdentifiedInstrumentsFrame").Caption(), "Instrumente auf Mein Rechner");
  EXPECT_FALSE(Entries().empty());  // the local manager was used

  CComBSTR category;
  ASSERT_EQ(ctl_->get_VlrResourceClient_CategoryId(&category), S_OK);
  EXPECT_EQ(Utf8(category), "{A83D581A-7464-44c1-84F0-84CC109A7B99}");
  // Going back to the built-in texts also brings back their country code, 0, in place of the 49
  // checked above.
  ASSERT_EQ(ctl_->VlrResourceClient_LoadResources(0), S_OK);  // back to the built-in texts
  EXPECT_EQ(Part<vlr::forms::Frame>("Frame1").Caption(), "Select Address(es)");
  ASSERT_EQ(ctl_->get_VlrResourceClient_CountryCode(&country), S_OK);
  EXPECT_EQ(country, 0);
}

}  // namespace
}  // namespace discovery_test

namespace discovery_test {
namespace {

TEST_F(DiscoveryCtlTest, ALanHostWithComInItsNameIsNoSerialPort) {
  ServeThree();
  // A LAN host whose name holds the letters of a serial port; nothing listens there.
  const std::string telecom = "TCPIP0::telecom.invalid::5025::SOCKET";
  ::setenv("VLR_IO_RESOURCES", (telecom + ";" + arb_).c_str(), 1);
  Place();
  Give(ArbSettings({"81470A"}));
  // Any dialog here means the LAN address was taken for a port because of the "com" inside
  // "telecom", so showing one fails the test.
  answerer_->form = [](vlr::forms::Form& f) { ADD_FAILURE() << "no dialog for " << f.Name(); };
  Identify({telecom, arb_});
  // It fails as any LAN instrument that does not answer, and the entry after it is identified.
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, IdentifyFailure(telecom));
  const std::vector<Row> rows = Table();
  // Has to be an ASSERT: the next lines index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].address, arb_);
  EXPECT_EQ(rows[1], (Row{"", "???", "???", telecom, false, false}));
}

TEST_F(DiscoveryCtlTest, APortsRowIsNeverTakenForAnotherPortWhoseNameBeginsTheSame) {
  Serve({"--serial", "81470A", "--idn", kArb, "--serial", "81430A", "--idn", kOther});
  ::setenv("VLR_IO_RESOURCES", ("COM10@" + sim_.Resources()[0] + ";COM1@" + sim_.Resources()[1]).c_str(), 1);
  Place();
  Give(ArbSettings({"81470A"}));
  answerer_->form = [&](vlr::forms::Form& f) { Press(f, "closeBtn"); };
  // The longer name goes first so that its row exists when COM1 is looked up. "COM10::..." begins
  // with "COM1", so a lookup by bare prefix would overwrite it; the match has to reach the end of
  // the port name.
  Identify({"COM10"});
  Identify({"COM1"});
  Identify({"com1"});  // the same port again, in another case: its own row is updated
  std::vector<Row> rows = Table();
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by address makes the check independent of the table's order. COM10 comes first because
  // '0' sorts before ':'.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.address < b.address; });
  EXPECT_EQ(rows[0].name, "81470A");
  EXPECT_EQ(rows[0].address.rfind("COM10::", 0), 0u) << rows[0].address;
  EXPECT_EQ(rows[1].name, "Model X");
  EXPECT_EQ(rows[1].address.rfind("COM1::", 0), 0u) << rows[1].address;
  EXPECT_TRUE(answerer_->boxes.empty());
}

// The host name is compared without regard to case. Otherwise "my computer" would be treated as a
// remote machine and fail as LABPC-7 does above.
TEST_F(DiscoveryCtlTest, TheLocalHostInAnotherCaseIsThisComputer) {
  ServeThree();
  Place();
  CComPtr<_CIOSettings> s = ArbSettings({"81470A"});
  ASSERT_EQ(s->put_SelectedHost(CComVariant(u"my computer")), S_OK);
  settings_ = s;
  EXPECT_EQ(ctl_->put_IOSettingInfo(s), S_OK);
  const std::vector<std::string> entries = Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), arb_), entries.end());
  EXPECT_TRUE(answerer_->boxes.empty());
}

// The wait window on its own: localized when it loads, on the screen while the scan runs, gone
// when it is over, and a later activation starts nothing.
class Recorder : public WaitFormClient {
 public:
  explicit Recorder(WaitForm& form) : form_(form) {}
  // Takes its notes during the scan, because by the time Show returns the window has hidden
  // itself. The cast to a reference throws if the part is not a Label, so a wrong control cannot
  // pass unnoticed.
  void ScanAllBuses() override {
    ++scans;
    caption = form_.Caption();
    label = dynamic_cast<vlr::forms::Label&>(form_.Controls()("labelProgress")).Caption();
    shown = form_.Visible();
  }
  int scans = 0;
  std::string caption, label;
  bool shown = false;

 private:
  // Just a reference, so the form has to outlive the recorder. In the test the form is declared
  // first and is therefore destroyed last.
  WaitForm& form_;
};

TEST_F(DiscoveryCtlTest, TheWaitWindowScansOnceWhileItIsShownInTheCurrentLanguage) {
  auto& shared = ThreadSharedResources();
  // The agent must be in place before Load: Form_Load takes the texts from it and would otherwise
  // leave the design-time captions.
  shared.agent = std::make_shared<CVlrResourcesAgent>();
  ASSERT_EQ(shared.agent->SetResources(TestResource::Make()), S_OK);
  {
    vlr::forms::FormPtr<WaitForm> wait = vlr::forms::NewForm<WaitForm>();
    wait->Load();
    Recorder client(*wait);
    // 1 is the number that makes the activation call ScanAllBuses; with another number the window
    // would show and hide without scanning.
    wait->SetCallbackID(&client, 1);
    EXPECT_EQ(wait->m_Callback, &client);
    // Returns because the window hides itself once the callback is done, which ends the modal
    // loop.
    wait->Show(vlr::forms::vbModal);
    EXPECT_EQ(client.scans, 1);
    // The test resources answer with "Text" and the id, so these captions show that the tags 353
    // and 355 were looked up.
    EXPECT_EQ(client.caption, "Text 353");
    EXPECT_EQ(client.label, "Text 355");
    EXPECT_TRUE(client.shown);
    EXPECT_FALSE(wait->Visible());
    EXPECT_EQ(wait->m_Callback, nullptr);
    wait->Show(vlr::forms::vbModeless);  // activated again: the callback number is 0 now
    EXPECT_EQ(client.scans, 1);
    wait->Unload();
  }
  // Comes after the inner block, so the form is gone before the resources it took its texts from
  // are released.
  ReleaseAllSharedResources();
}

}  // namespace
}  // namespace discovery_test

namespace discovery_test {
namespace {

// Plug-ins and users' programs reach the control by member name.
TEST_F(DiscoveryCtlTest, HostsThatCallByNameReachTheSameMembers) {
  ServeThree();
  Place();
  CComPtr<IDispatch> late = CComPtr<IDispatch>::from(ctl_.get());
  ASSERT_TRUE(late);
  // Returns a value and so cannot use ASSERT. If the name is unknown, the failure is reported with
  // it and DISPID_UNKNOWN is returned.
  auto id = [&](const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID d = DISPID_UNKNOWN;
    EXPECT_EQ(late->GetIDsOfNames(IID_NULL, names, 1, 0, &d), S_OK) << to_utf8(name);
    return d;
  };
  // A property put through IDispatch has to name its one argument DISPID_PROPERTYPUT. The VARIANT
  // parameter is a shallow copy; the temporary at the call keeps the string or object alive until
  // Invoke has returned.
  auto put = [&](DISPID d, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return late->Invoke(d, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  };
  // The name is given in lower case on purpose: lookup by name ignores case. The fixed number
  // matters to callers that stored the id and no longer ask by name.
  EXPECT_EQ(id(u"connectbuttonsvisible"), 0x68030004);
  ASSERT_EQ(put(id(u"ConnectButtonsVisible"), CComVariant(false)), S_OK);
  VARIANT_BOOL buttons = VARIANT_TRUE;
  ctl_->get_ConnectButtonsVisible(&buttons);
  EXPECT_EQ(buttons, VARIANT_FALSE);

  // Kept by hand because the assignment goes through Invoke and not through Give.
  settings_ = ArbSettings({"81470A"});
  const DISPID info = id(u"IOSettingInfo");
  EXPECT_EQ(info, 0x68030005);
  ASSERT_EQ(put(info, CComVariant(static_cast<IDispatch*>(settings_.get()))), S_OK);
  const std::vector<std::string> entries = Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), arb_), entries.end());
  Identify({arb_});

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant got;
  ASSERT_EQ(late->Invoke(info, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  ASSERT_EQ(got.vt, VT_DISPATCH);
  // The getter hands back an IDispatch, so it is asked for _CIOSettings before the comparison with
  // the object that was put in.
  EXPECT_EQ(CComPtr<_CIOSettings>::from(got.pdispVal).get(), settings_.get());
  EXPECT_EQ(IOObjectAddress(), arb_);  // read without the buttons: the selected row was opened
}

}  // namespace
}  // namespace discovery_test
