// The user's road through the real program binary on an X display of the test's own (Debian's
// xvfb), driven through its windows with xdotool as a user drives it: toolbar buttons and menu
// items, a freehand stroke with the mouse on the view, the file dialogs, the connection and send
// dialogs to a simulated 81470A, an oscilloscope trace imported through the plug-in's dialog, the
// save question at exit. The .wvf files' bytes and the simulated instruments' memory are the
// oracle; what only the editor knows (a document's points) is read back over its automation
// face. Pictures of the main window and of each dialog are left in the build's artefacts.
#include "automation_fixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "app_settings.h"
#include "instrument_sim/scope_model.h"
#include "sim_generator.h"

using namespace automation_test;

namespace {

constexpr const char16_t* kSettingsApp = u"Velorin\\Ferrowave\\Arb Application";
constexpr const char* kTitle = "Velorin Ferrowave Waveform Editor";

// The frame's placement stored before the start, in twips (15 to the pixel): at the display's
// corner, large enough for both toolbars without their overflow.
constexpr int kFrameWidth = 1100, kFrameHeight = 800;

// Buttons by their place on the frame (pixels from its corner): Qt's toolbars of 16-pixel icons
// put one every 25 pixels, a separator takes 7.
struct Point {
  int x, y;
};
constexpr int kStandardRow = 34, kDocumentRow = 64;
constexpr Point Button(int row, int index, int separators) { return {16 + 25 * index + 7 * separators, row}; }
constexpr Point kUndoButton = Button(kStandardRow, 7, 3);
constexpr Point kSelectButton = Button(kDocumentRow, 0, 0);
constexpr Point kXMarkersButton = Button(kDocumentRow, 2, 0);
constexpr Point kPinButton = Button(kDocumentRow, 4, 0);
constexpr Point kFreeHandButton = Button(kDocumentRow, 5, 1);
constexpr Point kSineButton = Button(kDocumentRow, 7, 2);
constexpr Point kSendButton = Button(kDocumentRow, 19, 4);
// The wave view of the first document window (3/4 of the frame's client area), on the frame.
struct Area {
  int x, y, width, height;
};
constexpr Area kGraph{45, 135, 770, 465};
// The connection dialog's parts, on the dialog: the discovery control's address list, its
// Identify button, the first identified instrument, its Connect button; the dialog's Close.
constexpr Point kAddressList{110, 140}, kIdentifyButton{112, 276}, kFirstInstrumentRow{300, 77},
    kConnectButton{272, 268}, kConnectCloseButton{578, 352};
// The send dialog's: the Memory Name option, Send, the Manage Waveforms tab, Close.
constexpr Point kMemoryNameOption{34, 202}, kSendDialogSendButton{347, 280}, kManageTab{172, 20},
    kSendDialogCloseButton{277, 352};
// The oscilloscope set-up dialog's: the Connect To Scope tab, the address box, OK.
constexpr Point kScopeConnectTab{143, 20}, kScopeAddressBox{178, 81}, kScopeOkButton{216, 232};
// The save question's No.
constexpr Point kQuestionNoButton{124, 72};

QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits (bounded) until the condition holds, looking again every few milliseconds.
template <class Condition>
bool Eventually(Condition&& holds, int timeoutMs = kWaitMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!holds()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

// The points of a .wvf file's one arbitrary segment: the version line, the document's header,
// the segment's ProgID and length, then its points on one line.
std::vector<LONG> FilePoints(const QByteArray& file) {
  const QList<QByteArray> lines = file.split('\n');
  std::vector<LONG> out;
  if (lines.size() < 4 || !lines[2].startsWith("Velorin.ArbitrarySegment.1,")) {
    ADD_FAILURE() << "not one arbitrary segment: " << file.left(200).toStdString();
    return out;
  }
  for (const QByteArray& field : lines[3].trimmed().split(',')) out.push_back(field.trimmed().toInt());
  return out;
}

}  // namespace

class EditorOnADisplay : public EditorServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EditorServer::SetUp());
    ASSERT_TRUE(QDir().mkpath(VLR_APP_ARTEFACTS));
    // -displayfd: the server picks a free display and writes its number when it is ready.
    xvfb_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        false);
    const std::string number = xvfb_->ReadLine(20000);
    if (number.empty()) GTEST_SKIP() << "Xvfb could not start (Debian's xvfb package)";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Qt's X platform reads the keymap through libxkbcommon-x11, which hands strndup a name not
    // terminated inside its buffer: strndup stops at its bound, but the sanitizer's strict string
    // checks read on to a terminator and report an overflow in the system library. The programs
    // this test starts on the display run without those checks; everything else stays checked.
    if (const char* asan = getenv("ASAN_OPTIONS"))
      setenv("ASAN_OPTIONS", (std::string(asan) + ":strict_string_checks=0").c_str(), 1);
    ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (Debian's xdotool package)";
  }
  void TearDown() override {
    EditorServer::TearDown();
    xvfb_.reset();
  }

  // Runs xdotool with these arguments to its end.
  void X(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    Process p(args, false);
    EXPECT_EQ(p.Wait(), 0) << args[1] << " " << (args.size() > 2 ? args[2] : "");
  }
  // The visible window whose title matches, waited for (bounded); empty when none came.
  std::string Window(const std::string& title) {
    Process p({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", title}, false);
    const std::string id = p.ReadLine(kWaitMs);
    if (id.empty()) ADD_FAILURE() << "no window \"" << title << "\"";
    p.Kill();
    return id;
  }
  // A visible window titled exactly so other than `except` (a box titled as the frame), waited for
  // (bounded); empty when none came.
  std::string OtherWindow(const std::string& title, const std::string& except) {
    std::string found;
    Eventually([&] {
      Process p({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, false);
      for (std::string id = p.ReadLine(5000); !id.empty(); id = p.ReadLine(5000))
        if (id != except) found = id;
      p.Wait();
      return !found.empty();
    });
    if (found.empty()) ADD_FAILURE() << "no second window \"" << title << "\"";
    return found;
  }
  bool Gone(const std::string& title) {
    return Eventually([&] {
      Process p({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title}, false);
      const bool none = p.ReadLine(5000).empty();
      p.Wait();
      return none;
    });
  }
  // The window's corner on the display.
  Point Corner(const std::string& id) {
    Process p({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}, false);
    Point at{-1, -1};
    for (std::string line = p.ReadLine(); !line.empty(); line = p.ReadLine()) {
      if (line.rfind("X=", 0) == 0) at.x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) at.y = std::stoi(line.substr(2));
    }
    p.Wait();
    return at;
  }
  // A click at a point of the window, the pointer moved there first as a hand moves it.
  void Click(const std::string& id, Point at) {
    const Point corner = Corner(id);
    X({"mousemove", "--sync", std::to_string(corner.x + at.x), std::to_string(corner.y + at.y)});
    X({"click", "1"});
  }
  // Keys typed into the window with the focus given to it first.
  void Keys(const std::string& id, std::vector<std::string> keys) {
    X({"windowfocus", "--sync", id});
    keys.insert(keys.begin(), {"key", "--delay", "40"});
    X(keys);
  }
  void Type(const std::string& id, const std::string& text) {
    X({"windowfocus", "--sync", id});
    X({"type", "--delay", "20", text});
  }
  void Picture(const std::string& id, const char* name) {
    Process p({"/usr/bin/import", "-window", id, QDir(VLR_APP_ARTEFACTS).filePath(name).toStdString()}, false);
    EXPECT_EQ(p.Wait(), 0) << name;
  }

  std::unique_ptr<Process> xvfb_;
};

TEST_F(EditorOnADisplay, TheUsersRoadThroughTheRealProgramsWindows) {
  SimInstrument generator("81470A");
  SimInstrument scope("72642A");
  // As scripts/run starts it: the simulated generator among the instruments the search finds.
  setenv("VLR_IO_RESOURCES", (generator.Address() + ";").c_str(), 1);
  for (const char16_t* key : {u"MainLeft", u"MainTop"})
    ASSERT_EQ(SaveSetting(kSettingsApp, u"Settings", key, u"0"), ERROR_SUCCESS);
  ASSERT_EQ(SaveSetting(kSettingsApp, u"Settings", u"MainWidth", from_utf8(std::to_string(kFrameWidth * 15))),
            ERROR_SUCCESS);
  ASSERT_EQ(SaveSetting(kSettingsApp, u"Settings", u"MainHeight", from_utf8(std::to_string(kFrameHeight * 15))),
            ERROR_SUCCESS);

  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Process editor({VLR_APP_PROGRAM}, false);
  unsetenv("QT_QPA_PLATFORM");
  const std::string frame = Window("^" + std::string(kTitle));
  ASSERT_FALSE(frame.empty());
  Picture(frame, "e2e_main_window_started.png");

  // A second start says the program is already open and ends once the box is answered.
  {
    Process second({VLR_APP_PROGRAM}, false);
    const std::string box = OtherWindow(kTitle, frame);
    ASSERT_FALSE(box.empty());
    Picture(box, "e2e_already_open.png");
    Keys(box, {"Return"});
    EXPECT_EQ(second.Wait(), 0);
  }

  // The editor serves its Application on the session bus: where only it knows (a document's
  // points), the test reads them back from there.
  CComPtr<IDispatch> app = Create();
  ASSERT_TRUE(app);
  auto points = [&](const std::string& document) {
    CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {CComVariant(from_utf8(document).c_str())});
    CComVariant got;
    EXPECT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &got), S_OK) << document;
    return PointsOf(got);
  };
  EXPECT_EQ(Long(app, u"DocumentCount"), 1);
  EXPECT_TRUE(points("Waveform").empty());

  // A sine from the document toolbar.
  Click(frame, kSineButton);
  ASSERT_TRUE(Eventually([&] { return !points("Waveform").empty(); }));
  const std::vector<LONG> sine = points("Waveform");
  ASSERT_EQ(sine.size(), 2000u);
  EXPECT_EQ(sine[0], 0);
  Picture(frame, "e2e_main_window_sine.png");

  // Fitted to the window (Math, the last item), X markers shown and pinned, then a freehand
  // stroke drawn with the mouse between them.
  Keys(frame, {"alt+m", "Up", "Return"});
  Click(frame, kXMarkersButton);
  Click(frame, kPinButton);
  Click(frame, kFreeHandButton);
  // The stroke: pressed at 30 % of the view's width, moved to 70 % in steps, released.
  const Point from{kGraph.x + kGraph.width * 3 / 10, kGraph.y + kGraph.height * 8 / 10};
  const Point to{kGraph.x + kGraph.width * 7 / 10, from.y};
  const Point corner = Corner(frame);
  std::vector<std::string> stroke{"mousemove", "--sync", std::to_string(corner.x + from.x), std::to_string(corner.y + from.y),
                                  "mousedown", "1"};
  for (int x = from.x; x <= to.x; x += 8)
    for (const std::string& a : {std::string("mousemove"), std::string("--sync"), std::to_string(corner.x + x),
                                 std::to_string(corner.y + from.y)})
      stroke.push_back(a);
  stroke.insert(stroke.end(), {"mouseup", "1"});
  X(stroke);
  ASSERT_TRUE(Eventually([&] { return points("Waveform") != sine; })) << "the stroke changed no point";
  const std::vector<LONG> stroked = points("Waveform");
  ASSERT_EQ(stroked.size(), sine.size());
  // Outside the pinned markers (20 % and 80 %) nothing moved.
  EXPECT_TRUE(std::equal(sine.begin(), sine.begin() + 400, stroked.begin()));
  EXPECT_TRUE(std::equal(sine.begin() + 1601, sine.end(), stroked.begin() + 1601));
  Picture(frame, "e2e_main_window_stroke.png");
  Click(frame, kSelectButton);

  // Save As from the File menu's mnemonics, the path typed into the file dialog.
  QTemporaryDir files;
  const std::string strokePath = files.filePath("stroke.wvf").toStdString();
  const std::string roadPath = files.filePath("road.wvf").toStdString();
  auto saveAs = [&](const std::string& path, const char* picture) {
    Keys(frame, {"alt+f", "a"});
    const std::string dialog = Window("^Save Waveform As");
    ASSERT_FALSE(dialog.empty());
    Picture(dialog, picture);
    Type(dialog, path);
    Keys(dialog, {"Return"});
    EXPECT_TRUE(Gone("^Save Waveform As"));
    EXPECT_TRUE(Eventually([&] { return !ReadAll(path).isEmpty(); })) << path;
  };
  saveAs(strokePath, "e2e_save_as_dialog.png");
  const QByteArray strokeFile = ReadAll(strokePath);
  Picture(frame, "e2e_main_window_saved.png");
  EXPECT_EQ(FilePoints(strokeFile), stroked);

  // Undo from the standard toolbar gives the sine back; saved under another name.
  Click(frame, kUndoButton);
  ASSERT_TRUE(Eventually([&] { return points(strokePath) == sine; })) << "undo did not give the sine back";
  saveAs(roadPath, "e2e_save_as_dialog_again.png");
  const QByteArray roadFile = ReadAll(roadPath);
  EXPECT_EQ(FilePoints(roadFile), sine);

  // Closed from the File menu (saved: no question), opened again with Ctrl+O.
  Keys(frame, {"alt+f", "c"});
  ASSERT_TRUE(Eventually([&] { return Long(app, u"DocumentCount") == 0; }));
  Keys(frame, {"ctrl+o"});
  const std::string open = Window("^Open Waveform File");
  ASSERT_FALSE(open.empty());
  Picture(open, "e2e_open_dialog.png");
  Type(open, roadPath);
  Keys(open, {"Return"});
  ASSERT_TRUE(Eventually([&] { return Long(app, u"DocumentCount") == 1; }));
  EXPECT_EQ(points(roadPath), sine);
  Picture(frame, "e2e_main_window_reopened.png");

  // The Communications menu's connection dialog: the generator found by the search, chosen in the
  // address list (its last entry), identified, its row connected, the dialog closed.
  CComPtr<IDispatch> communications = Object(app, u"Communications");
  ASSERT_TRUE(communications);
  auto connected = [&] {
    CComVariant v;
    EXPECT_EQ(Call(communications, u"IsConnected", DISPATCH_PROPERTYGET, {}, &v), S_OK);
    return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
  };
  EXPECT_FALSE(connected());
  Keys(frame, {"alt+c", "Return"});
  const std::string connect = Window("^Connection Dialog$");
  ASSERT_FALSE(connect.empty());
  Click(connect, kAddressList);
  Keys(connect, {"End"});
  Click(connect, kIdentifyButton);
  Click(connect, kFirstInstrumentRow);
  Click(connect, kConnectButton);
  QThread::msleep(200);
  Picture(connect, "e2e_connect_dialog.png");
  Click(connect, kConnectCloseButton);
  ASSERT_TRUE(Gone("^Connection Dialog$"));
  ASSERT_TRUE(Eventually(connected)) << "the generator chosen in the dialog was not connected";
  Picture(frame, "e2e_main_window_connected.png");

  // The document toolbar's Send button: the send dialog, a memory name typed, Send, OK in the
  // wait window. The generator's memory holds the document's points as 12-bit DAC codes.
  std::vector<std::int16_t> codes;
  for (LONG p : sine) codes.push_back(static_cast<std::int16_t>(std::nearbyint(p * 2047.0 / 2147483648.0)));
  Click(frame, kSendButton);
  const std::string send = Window("^Send Abitrary Waveform$");
  ASSERT_FALSE(send.empty());
  Click(send, kMemoryNameOption);
  Type(send, "road1");
  Picture(send, "e2e_send_dialog.png");
  Click(send, kSendDialogSendButton);
  const std::string waiting = Window("^Waiting$");
  ASSERT_FALSE(waiting.empty());
  Picture(waiting, "e2e_wait_window.png");
  Keys(waiting, {"Return"});
  ASSERT_TRUE(Gone("^Waiting$"));
  ASSERT_TRUE(Eventually([&] { return GeneratorOf(generator.Device()).Waveform("ROAD1") == codes; }))
      << "the generator's memory ROAD1 does not hold the document's codes";
  Click(send, kManageTab);
  QThread::msleep(200);
  Picture(send, "e2e_send_dialog_catalogue.png");
  Click(send, kSendDialogCloseButton);
  ASSERT_TRUE(Gone("^Send Abitrary Waveform$"));

  // The Tools menu's second entry (the plug-ins come in the order of their file names), the
  // first oscilloscope family's plug-in: its set-up dialog, the simulated
  // 72642A's address typed, OK. The new document holds the instrument's record.
  const LONG before = Long(app, u"DocumentCount");
  Keys(frame, {"alt+t", "Down", "Return"});
  const std::string setup = Window("^72xxx Set Up Form$");
  ASSERT_FALSE(setup.empty());
  Click(setup, kScopeConnectTab);
  Click(setup, kScopeAddressBox);
  Keys(setup, {"ctrl+a"});
  Type(setup, scope.Address());
  Picture(setup, "e2e_import_dialog.png");
  Click(setup, kScopeOkButton);
  ASSERT_TRUE(Gone("^72xxx Set Up Form$"));
  ASSERT_TRUE(Eventually([&] { return Long(app, u"DocumentCount") == before + 1; }));
  const auto& model = dynamic_cast<vlr::isim::ScopeModel&>(scope.Device());
  const std::vector<int> record = model.Record();
  const std::vector<LONG> imported = points("72xxx Oscilloscope Waveform");
  ASSERT_EQ(imported.size(), record.size());
  ASSERT_FALSE(record.empty());
  // Byte codes around the Y reference, 127 codes to full scale, within the 16-bit step the
  // plug-in hands them over in.
  for (size_t i = 0; i < record.size(); ++i)
    ASSERT_NEAR(imported[i] / 2147483647.0, (record[i] - model.YReference()) / 127.0, 0.6 / 32767) << i;
  Picture(frame, "e2e_main_window_imported.png");
  communications = nullptr;
  app = nullptr;

  // Exit from the File menu: the imported document was never saved, so the question comes; No.
  Keys(frame, {"alt+f", "x"});
  const std::string question = OtherWindow(kTitle, frame);
  ASSERT_FALSE(question.empty()) << "no save question at exit";
  Picture(question, "e2e_save_question.png");
  Click(question, kQuestionNoButton);
  EXPECT_EQ(editor.Wait(), 0) << "the editor did not end";
  // Written back at exit: still connected to the generator chosen in the dialog.
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Properties", u"Arb.Connected", u"")), "True");
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Properties", u"Arb.Address", u"")), generator.Address());
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Settings", u"MainWidth", u"")), std::to_string(kFrameWidth * 15));
}
