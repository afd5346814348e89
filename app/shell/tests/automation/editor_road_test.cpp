// The user's road through the real program binary, started for automation by the runtime and
// driven from this process through its object model (its windows cannot be reached from another
// process under the offscreen platform): connected at start to a simulated 81470A from the stored
// address, a sine put into a document, a second segment put and undone, saved as .wvf, closed,
// opened again, saved once more; the file's bytes, the points read back and the settings written
// back at the end are the oracle.
#include <QFile>

#include <cmath>

#include "app_settings.h"
#include "automation_fixture.h"

using namespace automation_test;

namespace {

constexpr const char16_t* kSettingsApp = u"Velorin\\Ferrowave\\Arb Application";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The points in decimal, separated by commas.
QByteArray Joined(const std::vector<LONG>& points) {
  QByteArray out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i) out += ',';
    out += QByteArray::number(points[i]);
  }
  return out;
}

bool Flag(IDispatch* object, const char16_t* name, WORD flags = DISPATCH_PROPERTYGET,
          std::vector<CComVariant> args = {}) {
  CComVariant v;
  EXPECT_EQ(Call(object, name, flags, std::move(args), &v), S_OK) << to_utf8(name);
  return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
}

}  // namespace

TEST_F(EditorServer, TheUsersRoadThroughTheRealProgramsObjectModel) {
  // A simulated 81470A on loopback, stored as the instrument the editor was last connected to.
  Process sim({module_path("instrument-sim"), "--tcp", "81470A"}, false);
  const std::string address = sim.ReadLine();
  ASSERT_NE(address.find("::SOCKET"), std::string::npos) << address;
  ASSERT_EQ(sim.ReadLine(), "ready");
  // "-1" reads as True; the editor writes its own form back.
  ASSERT_EQ(SaveSetting(kSettingsApp, u"Properties", u"Arb.Connected", u"-1"), ERROR_SUCCESS);
  ASSERT_EQ(SaveSetting(kSettingsApp, u"Properties", u"Arb.Address", from_utf8(address)), ERROR_SUCCESS);

  QTemporaryDir files;
  const std::string path = files.filePath("road.wvf").toStdString();
  const std::vector<LONG> sine = [] {
    std::vector<LONG> p(2000);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<LONG>(std::lround(2147483647.0 * std::sin(2 * M_PI * i / 2000.0)));
    return p;
  }();
  QByteArray saved;
  pid_t editor = 0;
  {
    CComPtr<IDispatch> app = Create();
    ASSERT_TRUE(app);
    editor = EditorPid();
    CComPtr<IDispatch> communications = Object(app, u"Communications");
    ASSERT_TRUE(communications);
    EXPECT_TRUE(Flag(communications, u"IsConnected")) << "the stored instrument was not reconnected";

    // A document named by its file's path is saved there without a dialog.
    CComPtr<IDispatch> file = Object(app, u"File");
    CComPtr<IDispatch> edit = Object(app, u"Edit");
    ASSERT_TRUE(file && edit);
    CComVariant name;
    ASSERT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(from_utf8(path).c_str())}, &name), S_OK);
    ASSERT_EQ(Text(name), path);
    CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
    ASSERT_TRUE(waveform);
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {Points(sine)}), S_OK);
    CComVariant got;
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &got), S_OK);
    ASSERT_EQ(PointsOf(got), sine);

    // A second put appends a segment; Undo takes it away again.
    const std::vector<LONG> appended = TestPoints(400);
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {Points(appended)}), S_OK);
    EXPECT_EQ(Long(waveform, u"Length"), 2400);
    ASSERT_TRUE(Flag(edit, u"CanUndo"));
    ASSERT_EQ(Call(edit, u"Undo", DISPATCH_METHOD, {}), S_OK);
    got.Clear();
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &got), S_OK);
    EXPECT_EQ(PointsOf(got), sine);
    EXPECT_TRUE(Flag(edit, u"CanRedo"));

    ASSERT_TRUE(Flag(file, u"SaveWaveform", DISPATCH_METHOD));
    saved = ReadAll(QString::fromStdString(path));
    ASSERT_FALSE(saved.isEmpty());
    // Text lines: the version, the document's header (ending in its length and segment count),
    // then each segment's ProgID and length followed by its points. One arbitrary segment of the
    // sine's points, nothing of the undone one.
    const QList<QByteArray> lines = saved.split('\n');
    ASSERT_EQ(lines.size(), 5) << saved.left(300).toStdString();
    EXPECT_EQ(lines[0], "1.00.00\r");
    EXPECT_TRUE(lines[1].endsWith(",2000,1\r")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Velorin.ArbitrarySegment.1,2000\r");
    EXPECT_EQ(lines[3], Joined(sine) + "\r");
    EXPECT_EQ(lines[4], "");

    ASSERT_TRUE(Flag(file, u"CloseWaveform", DISPATCH_METHOD, {CComVariant(false)}));
    EXPECT_EQ(Long(app, u"DocumentCount"), 0);
    waveform = nullptr;
    ASSERT_TRUE(Flag(file, u"OpenWaveform", DISPATCH_METHOD, {CComVariant(false), CComVariant(from_utf8(path).c_str())}));
    EXPECT_EQ(Long(app, u"DocumentCount"), 1);
    waveform = Object(app, u"Waveforms", {CComVariant(from_utf8(path).c_str())});
    ASSERT_TRUE(waveform);
    got.Clear();
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &got), S_OK);
    EXPECT_EQ(PointsOf(got), sine);
    // Saved again unchanged, the file keeps its bytes.
    ASSERT_TRUE(Flag(file, u"SaveWaveform", DISPATCH_METHOD));
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), saved);
  }
  // Let go of, the editor ends and writes its settings back: its options, and still connected to
  // the simulator.
  ASSERT_GT(editor, 0);
  ASSERT_TRUE(Process::WaitForExit(editor, kWaitMs));
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Properties", u"Smoothing", u"(none)")), "7");
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Properties", u"Arb.Connected", u"")), "True");
  EXPECT_EQ(to_utf8(GetSetting(kSettingsApp, u"Properties", u"Arb.Address", u"")), address);
}
