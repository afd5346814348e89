// The editor program as an automation server, driven from other processes as users' programs
// drive it: a client program of the tests' own, this test process, and gdbus.
#include "automation_fixture.h"

using namespace automation_test;

TEST_F(EditorServer, RegistrationWritesTheLocalServerAndProgIDsAndUnregistrationRemovesThem) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Application);
  ASSERT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Application);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Application, &progid), S_OK);
  EXPECT_EQ(to_utf8(progid), "vlrWaveformEditor.Application.1");
  CoTaskMemFree(progid);
  char16_t key[40];
  StringFromGUID2(CLSID_Application, key, 40);
  auto value = [&](const std::u16string& sub) {
    std::u16string text(1024, u'\0');
    LONG size = static_cast<LONG>(text.size() * 2);
    if (RegQueryValue(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(key) + sub).c_str(), text.data(), &size) !=
        ERROR_SUCCESS)
      return std::string("(none)");
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return to_utf8(text);
  };
  EXPECT_EQ(value(u"\\LocalServer32"), std::string(VLR_APP_PROGRAM) + " /Automation");
  EXPECT_EQ(value(u"\\VersionIndependentProgID"), "vlrWaveformEditor.Application");

  ASSERT_EQ(RunToEnd({VLR_APP_PROGRAM, "/UnregServer"}), 0);
  EXPECT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(value(u"\\LocalServer32"), "(none)");
  // The modules' own registrations stay.
  EXPECT_EQ(CLSIDFromProgID(u"VlrWaveformEditor.VlrWaveViewWithRulersCtl", &clsid), S_OK);
}

// A user's program creates the editor by its ProgID with none running: it starts hidden for
// automation, is driven, and ends once the program has let go.
TEST_F(EditorServer, AClientCreatesTheEditorDrivesItAndTheEditorEndsWhenReleased) {
  ASSERT_EQ(EditorPid(), 0);
  Process client({module_path("vlr_editor_client"), "road"}, true);
  ASSERT_GT(client.Pid(), 0);
  ASSERT_EQ(client.ReadLine(), "created");
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);
  EXPECT_EQ(CmdLine(editor), std::string(VLR_APP_PROGRAM) + " /Automation ");
  std::map<std::string, std::string> facts = client.ReadFactsUntil("released");
  ASSERT_EQ(facts.count("failed"), 0u) << facts["failed"];
  EXPECT_EQ(facts["visible-at-start"], "0");
  EXPECT_EQ(facts["documents-at-start"], "0");  // no first document on an automation start
  EXPECT_EQ(facts["document"], "Scripted");
  EXPECT_EQ(facts["points-read"], "1000");
  EXPECT_EQ(facts["points-equal"], "1");
  EXPECT_EQ(facts["length"], "1000");
  // The main window shows with the document active in it, and goes again.
  EXPECT_EQ(facts["visible-after-true"], "1 active 1");
  EXPECT_EQ(facts["visible-after-false"], "0 active 1");
  EXPECT_EQ(facts["documents"], "1");
  ASSERT_EQ(facts.count("released"), 1u);
  // The client is still on the bus: the editor ends because it was let go.
  EXPECT_TRUE(Process::WaitForExit(editor, kWaitMs)) << "the editor still runs after its last client let go";
  EXPECT_EQ(EditorPid(), 0);
  client.CloseInput();
  EXPECT_EQ(client.Wait(), 0);
}

// A client that is killed in the middle of its calls harms neither the editor nor another client.
TEST_F(EditorServer, TwoClientsAtOnceOneKilledInTheMiddleOfACall) {
  Process busy({module_path("vlr_editor_client"), "busy"}, false);
  ASSERT_EQ(busy.ReadLine(), "created");
  ASSERT_EQ(busy.ReadLine(), "document Busy");
  ASSERT_EQ(busy.ReadLine(), "calling");
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);

  // This process is the second client: its creation reaches the same editor.
  CComPtr<IDispatch> app = Create();
  ASSERT_TRUE(app);
  EXPECT_EQ(EditorPid(), editor);
  EXPECT_EQ(Long(app, u"DocumentCount"), 1);
  ASSERT_EQ(busy.ReadLine(), "calling");
  busy.Kill();

  CComPtr<IDispatch> file = Object(app, u"File");
  CComVariant name;
  ASSERT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Survivor")}, &name), S_OK);
  EXPECT_EQ(Text(name), "Survivor");
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  ASSERT_TRUE(waveform);
  const std::vector<LONG> points = TestPoints(300);
  ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {Points(points)}), S_OK);
  CComVariant back;
  ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &back), S_OK);
  EXPECT_EQ(PointsOf(back), points);
  EXPECT_EQ(Long(app, u"DocumentCount"), 2);
  // The dead client's document is still the editor's.
  CComPtr<IDispatch> left = Object(app, u"Waveforms", {CComVariant(u"Busy")});
  ASSERT_TRUE(left);
  EXPECT_EQ(Long(left, u"Length"), 16000);
  EXPECT_EQ(EditorPid(), editor);
}

// An editor that dies disconnects what its clients hold; a new creation starts a fresh one.
TEST_F(EditorServer, AKilledEditorDisconnectsItsClientsAndANewCreationStartsAnother) {
  CComPtr<IDispatch> app = Create();
  ASSERT_TRUE(app);
  CComPtr<IDispatch> file = Object(app, u"File");
  CComVariant name;
  ASSERT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Held")}, &name), S_OK);
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  ASSERT_TRUE(waveform);
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);
  ASSERT_EQ(kill(editor, SIGKILL), 0);
  ASSERT_TRUE(Process::WaitForExit(editor, kWaitMs));
  ASSERT_TRUE(WaitForName(false));

  CComVariant v;
  EXPECT_EQ(Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
  EXPECT_EQ(Call(waveform, u"Length", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
  EXPECT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Again")}, &v), RPC_E_DISCONNECTED);

  CComPtr<IDispatch> fresh = Create();
  ASSERT_TRUE(fresh);
  const pid_t second = EditorPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, editor);
  EXPECT_EQ(Long(fresh, u"DocumentCount"), 0);
  // The old proxies never reach the new editor.
  EXPECT_EQ(Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
}

// A user's editor serves clients too: their creation reaches it rather than starting a second
// program, and it stays when they let go.
TEST_F(EditorServer, AUsersEditorServesClientsAndStaysWhenTheyLetGo) {
  Process user({VLR_APP_PROGRAM}, false);
  ASSERT_TRUE(WaitForName(true)) << "the editor a user started offers no class object";
  const pid_t editor = EditorPid();
  EXPECT_EQ(editor, user.Pid());
  for (int round = 0; round < 2; ++round) {
    CComPtr<IDispatch> app = Create();
    ASSERT_TRUE(app);
    EXPECT_EQ(EditorPid(), editor);
    CComVariant visible;
    ASSERT_EQ(Call(app, u"Visible", DISPATCH_PROPERTYGET, {}, &visible), S_OK);
    EXPECT_EQ(visible.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Long(app, u"DocumentCount"), 1);  // the user's first document
    CComPtr<IDispatch> first = Object(app, u"Waveforms", {CComVariant(u"Waveform")});
    EXPECT_TRUE(first);
  }
  EXPECT_FALSE(Process::WaitForExit(editor, 0));
  EXPECT_EQ(EditorPid(), editor);
}

// gdbus, a D-Bus client that is not ours, drives the editor from the documented interface alone:
// a document made, points put and read back.
TEST_F(EditorServer, GdbusCreatesADocumentPutsPointsAndReadsThemBack) {
  if (system("command -v gdbus >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdbus (libglib2.0-bin) is not installed";
  CComPtr<IDispatch> starter = Create();  // starts the editor; gdbus never starts one
  ASSERT_TRUE(starter);
  auto gdbus = [](const std::string& path, const std::string& method, const std::string& args) {
    const std::string command = "gdbus call --session --dest " + kBusName.toStdString() + " --object-path " + path +
                                " --method com.velorin.Automation." + method + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  };
  auto path_in = [](const std::string& reply) {
    const size_t at = reply.find("'/com/velorin/Automation/Object/");
    return at == std::string::npos ? std::string() : reply.substr(at + 1, reply.find('\'', at + 1) - at - 1);
  };
  auto dispid = [&](const std::string& object, const std::string& name) {
    const std::string reply = gdbus(object, "Dispatch.GetIDsOfNames", "\"['" + name + "']\" 0");
    const size_t at = reply.find(", [");
    return at == std::string::npos ? std::string("?") : reply.substr(at + 3, reply.find(']', at) - at - 3);
  };

  const std::string app = path_in(gdbus(kClassPath.toStdString(), "ClassObject.CreateInstance", ""));
  ASSERT_FALSE(app.empty());
  const std::string fileId = dispid(app, "File");
  EXPECT_EQ(fileId, std::to_string(0x68030018));
  const std::string file = path_in(gdbus(app, "Dispatch.Invoke", fileId + " 0 2 \"@a(qv) []\" \"@ai []\""));
  ASSERT_FALSE(file.empty());
  // NewWaveform("Gdbus") answers the document's name (VT_BSTR is 8).
  const std::string made = gdbus(file, "Dispatch.Invoke", dispid(file, "NewWaveform") +
                                           " 0 1 \"[(uint16 8, <'Gdbus'>)]\" \"@ai []\"");
  EXPECT_NE(made.find("(uint16 8, <'Gdbus'>)"), std::string::npos) << made;
  const std::string waveform = path_in(gdbus(app, "Dispatch.Invoke", dispid(app, "Waveforms") +
                                                      " 0 2 \"[(uint16 8, <'Gdbus'>)]\" \"@ai []\""));
  ASSERT_FALSE(waveform.empty());
  // Data = Array(...) of 32-bit points (VT_ARRAY|VT_I4 is 8195), then read back as longs (2).
  const std::string dataId = dispid(waveform, "Data");
  const std::string put = gdbus(waveform, "Dispatch.Invoke",
                                dataId + " 0 4 \"[(uint16 8195, <([0, 10], [5, -7, 100, 2147483647, -2147483647, 0, 1, 2, 3, 4])>)]\" \"[-3]\"");
  EXPECT_EQ(put.rfind("(0,", 0), 0u) << put;
  const std::string got = gdbus(waveform, "Dispatch.Invoke", dataId + " 0 2 \"[(uint16 3, <2>)]\" \"@ai []\"");
  EXPECT_NE(got.find("(uint16 8195, <([0, 10], [5, -7, 100, 2147483647, -2147483647, 0, 1, 2, 3, 4])>)"),
            std::string::npos)
      << got;
  // The document is the editor's: this process's proxy sees it.
  EXPECT_EQ(Long(starter, u"DocumentCount"), 1);
  CComPtr<IDispatch> seen = Object(starter, u"Waveforms", {CComVariant(u"Gdbus")});
  ASSERT_TRUE(seen);
  EXPECT_EQ(Long(seen, u"Length"), 10);
}
