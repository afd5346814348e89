// The user's road through the real program binary, started for automation by the runtime and
// driven from this process through its object model (its windows cannot be reached from another
// process under the offscreen platform): connected at start to a simulated 81470A from the stored
// address, a sine inserted into a document, a second segment put and undone, saved as .wvf, closed,
// opened again, saved once more; the file's bytes, the points read back and the settings written
// back at the end are the oracle.
#include <QFile>

#include "app_settings.h"
#include "automation_fixture.h"

using namespace automation_test;

namespace {

constexpr const char16_t* kSettingsApp = u"Velorin\\Ferrowave\\Arb Application";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    // A sine of the insertion commands, without their dialog: 2000 points, amplitude 0.5, offset
    // 0, two periods, phase 0.
    CComVariant inserter;
    ASSERT_EQ(Call(edit, u"InsertSegment", DISPATCH_METHOD, {}, &inserter), S_OK);
    ASSERT_EQ(inserter.vt, VT_DISPATCH);
    ASSERT_EQ(Call(inserter.pdispVal, u"AddSine", DISPATCH_METHOD,
                   {CComVariant(false), CComVariant(2000L), CComVariant(0.5), CComVariant(0.0), CComVariant(2L),
                    CComVariant(0.0)}),
              S_OK);
    CComVariant got;
    ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &got), S_OK);
    const std::vector<LONG> sine = PointsOf(got);
    ASSERT_EQ(sine.size(), 2000u);
    EXPECT_EQ(sine[0], 0);
    EXPECT_NEAR(sine[250], 0.5 * 2147483647.0, 0.01 * 2147483647.0);  // the first crest
    EXPECT_NEAR(sine[750], -0.5 * 2147483647.0, 0.01 * 2147483647.0);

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
    // then each segment: its kind's ProgID, length and parameters. One sine as inserted, nothing
    // of the undone segment.
    const QList<QByteArray> lines = saved.split('\n');
    ASSERT_EQ(lines.size(), 4) << saved.toStdString();
    EXPECT_EQ(lines[0], "1.00.00\r");
    EXPECT_TRUE(lines[1].endsWith(",2000,1\r")) << lines[1].toStdString();
    const QList<QByteArray> fields = lines[2].trimmed().split(',');
    ASSERT_EQ(fields.size(), 6) << lines[2].toStdString();
    EXPECT_EQ(fields[0], "Velorin.SineSegment.1");
    const double expected[] = {2000, 0.5, 0, 2, 0};  // points, amplitude, offset, cycles, phase
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fields[i + 1].trimmed().toDouble(), expected[i]) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "");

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
