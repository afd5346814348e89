// Setup files: their byte layout, what a reader refuses, and a setup carried from one simulated
// generator to another.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "server_fixture.h"
#include "setup_object.h"
#include "device_session.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Cut(const std::string& bytes) { return bytes.substr(0, bytes.size() - 4); }

std::vector<std::string> Fields(std::string comment) {
  return {"wfg", "", "", "", "", "", std::move(comment), "", "", "", ""};
}

TEST(SetupLayout, NCountsTheBytesBeforeTheLearnStringItsOwnDigitsIncluded) {
  // Eleven bars, the bar before L, L = "3" and its bar: 14 bytes besides the fields.
  const struct {
    size_t fieldBytes;
    std::string n;
  } cases[] = {{0, "16"}, {83 - 3, "96"}, {83, "99"}, {84, "101"}, {200, "217"}};
  for (const auto& c : cases) {
    std::vector<std::string> fields = Fields(std::string(c.fieldBytes > 3 ? c.fieldBytes - 3 : 0, 'c'));
    fields[0] = c.fieldBytes >= 3 ? "wfg" : "";
    const std::string bytes = SetupFile::Compose(fields, "X;Y");
    EXPECT_EQ(bytes.substr(0, bytes.find('|')), c.n) << c.fieldBytes;
    EXPECT_EQ(bytes.find("X;Y"), std::stoul(c.n)) << c.fieldBytes;
  }
}

TEST(SetupLayout, LineFeedsAreStoredAsCarriageReturnLineFeedAndReadBack) {
  const std::string learn = ":FREQ 1000.;\n:VOLT 1.\n";
  const std::string bytes = SetupFile::Compose(Fields("two\nlines"), learn);
  EXPECT_NE(bytes.find("two\r\nlines"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("|:FREQ 1000.;\r\n:VOLT 1.\r\n")) << bytes;
  // Offsets and lengths count the bytes before translation: L is 22, not 24.
  EXPECT_NE(bytes.find("|22|"), std::string::npos);
  std::optional<SetupFile> file = SetupFile::Parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->learn, learn);
  EXPECT_EQ(file->fields[7], "two\nlines");
}

TEST(SetupLayout, MalformedFilesAreRefusedWhole) {
  const std::string good = SetupFile::Compose(Fields("c"), "*RST;:FREQ 5.\n");
  const std::string cases[] = {
      good.substr(0, good.size() - 3),  // cut inside the learn string
      good + "EXTRA",                   // more than the length field says
      "31|wfg|1|81470A|V|S|F|c|For Code Use|||",  // fewer than thirteen bars
      "",
      "40|wfg|1|81470A|V|S|F|c|For Code Use||||x|*RST",  // a length that is no number
      // N, the bytes before the learn string, is no number or not where the learn string starts.
      "garbage" + good.substr(good.find('|')),
      "4" + good,
      std::to_string(std::stoul(good) + 1) + good.substr(good.find('|')),
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(SetupFile::Parse(bytes)) << bytes;
  EXPECT_TRUE(SetupFile::Parse(good));
  // A long learn string comes back whole, however far past the first 4000 bytes it runs.
  const std::string longLearn = std::string(4990, 'x') + "\n" + std::string(9, 'y') + "\n";
  std::optional<SetupFile> file = SetupFile::Parse(SetupFile::Compose(Fields("c"), longLearn));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->learn, longLearn);
}

TEST(SetupLayout, IdentificationSplitsAtItsFirstThreeCommas) {
  const struct {
    std::string idn;
    std::vector<std::string> fields;
  } cases[] = {
      {"VELORIN,81470A,SN1,1.0,B", {"VELORIN", "81470A", "SN1", "1.0,B"}},
      {"VELORIN,81430A", {"VELORIN", "81430A", "", ""}},
      {"A,B,C,", {"A", "B", "C", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(IdentificationFields(c.idn), c.fields) << c.idn;
  EXPECT_EQ(IdentificationFields("M,81470A,S," + std::string(300, 'f'))[3].size(), 255u - 11);
}

class SetupTest : public ServerTest {
 protected:
  std::string Path(const char* name) { return ::testing::TempDir() + name; }

  // A root talking to a simulated generator of `model`, identified.
  struct Simulated {
    CComPtr<IVlr81470Server> root;
    CVlr81470Server* server = nullptr;
    CComPtr<IVlrIOSession> session;
    CDeviceSession* sim = nullptr;
  };
  Simulated Simulate(const char* model) {
    Simulated s;
    s.root = MakeRoot(&s.server);
    s.session = CDeviceSession::Make(model, &s.sim);
    EXPECT_EQ(s.root->put_IO(s.session), S_OK);
    EXPECT_EQ(s.server->Identify(), S_FALSE);
    return s;
  }
  // The settings a setup carries, as the instrument itself reports them.
  static std::string State(const Simulated& s) {
    std::string state;
    for (const char* query : {":FREQ?", ":VOLT?", ":AM:DEPT?", ":AM:STAT?", ":OUTP:LOAD?", ":SWE:SPAC?", ":FM:DEV?"}) {
      s.sim->device->Write(std::string(query) + "\n", true);
      bool end = false;
      state += s.sim->device->Read(end);
    }
    return state;
  }
  static HRESULT Save(IVlr81470Server* root, const std::string& path, const char16_t* comment = u"Setup",
                      VARIANT learn = CComVariant()) {
    CComPtr<IVlr81470Setup> setup;
    root->get_Setup(&setup);
    return setup->SaveToFile(CComBSTR(from_ansi(path).c_str()), CComBSTR(u"wfg"), CComBSTR(u"1.0.0.0"),
                             CComBSTR(comment), CComBSTR(u""), CComBSTR(u""), CComBSTR(u""), learn);
  }
  static HRESULT Load(IVlr81470Server* root, const std::string& path) {
    CComPtr<IVlr81470Setup> setup;
    root->get_Setup(&setup);
    return setup->ReadFromFile(CComBSTR(from_ansi(path).c_str()));
  }
};

TEST_F(SetupTest, ASetupSavedFromOneGeneratorRestoresAnother) {
  for (const char* model : {"81470A", "81430A"}) {
    Simulated from = Simulate(model), to = Simulate(model);
    for (const char* command : {":SOURce:FREQuency 12345.", ":SOURce:VOLTage 2.5", ":SOURce:AM:DEPTh 40.",
                                ":SOURce:AM:STATe ON", ":OUTPut:LOAD 50.", ":SOURce:SWEep:SPACing LOG"})
      from.sim->device->Write(std::string(command) + "\n", true);
    ASSERT_NE(State(from), State(to)) << model;
    const std::string path = Path("carried.wfg");
    ASSERT_EQ(Save(from.root, path), S_OK) << model << " " << TakeError().description;
    const std::string bytes = ReadAll(path);
    EXPECT_NE(bytes.find(std::string("|") + model + "|VELORIN|"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("|Setup|For Code Use||||"), std::string::npos) << bytes;
    if (std::string(model) == "81430A") {
      // The smaller generator's learn string is built from its 32 settings, in their order.
      std::optional<SetupFile> file = SetupFile::Parse(bytes);
      ASSERT_TRUE(file);
      std::vector<std::string> rows;
      for (size_t at = 0, semi; at <= file->learn.size(); at = semi + 1) {
        semi = file->learn.find(';', at);
        if (semi == std::string::npos) semi = file->learn.size();
        rows.push_back(file->learn.substr(at, semi - at));
      }
      ASSERT_EQ(rows.size(), 32u) << file->learn;
      EXPECT_EQ(rows.front().rfind(":PULS:DCYC ", 0), 0u) << rows.front();
      ASSERT_EQ(rows[25].rfind(":FREQ ", 0), 0u) << rows[25];
      EXPECT_EQ(std::strtod(rows[25].c_str() + 6, nullptr), 12345.0) << rows[25];
      EXPECT_EQ(rows.back().rfind(":FORM:BORD ", 0), 0u) << rows.back();
    }
    to.sim->device->ClearReceived();
    ASSERT_EQ(Load(to.root, path), S_OK) << model << " " << TakeError().description;
    EXPECT_EQ(State(from), State(to)) << model;
    std::remove(path.c_str());
  }
}

TEST_F(SetupTest, TheSmallerGeneratorRefusesASetupOfTheLargerOne) {
  Simulated large = Simulate("81470A"), small = Simulate("81430A");
  const std::string path = Path("large.wfg");
  ASSERT_EQ(Save(large.root, path), S_OK);
  small.sim->device->ClearReceived();
  EXPECT_EQ(Load(small.root, path), E_FAIL);
  EXPECT_EQ(TakeError().description, "The specified file cannot be openned.");
  EXPECT_TRUE(small.sim->device->Received().empty());
  // The other way round passes.
  const std::string smallPath = Path("small.wfg");
  ASSERT_EQ(Save(small.root, smallPath), S_OK);
  EXPECT_EQ(Load(large.root, smallPath), S_OK);
  std::remove(path.c_str());
  std::remove(smallPath.c_str());
}

TEST_F(SetupTest, ARefusedOrFailedSaveLeavesTheOldFileUntouched) {
  Simulated s = Simulate("81470A");
  const std::string path = Path("kept.wfg");
  WriteAll(path, "old contents");
  // A bar or a line end in a field would shift the fields when the file is read.
  for (const char16_t* comment : {u"a|b", u"a\nb", u"a\rb"}) {
    EXPECT_EQ(Save(s.root, path, comment), E_INVALIDARG);
    EXPECT_EQ(TakeError().description, "The specified file cannot be openned.");
  }
  // The learn string cannot be had.
  s.sim->failAfter = 0;
  EXPECT_EQ(Save(s.root, path), E_FAIL);
  s.sim->failAfter = -1;
  // An identification with a bar.
  s.server->Identification() = CComBSTR(u"A|B,81470A,S,F");
  EXPECT_EQ(Save(s.root, path), E_INVALIDARG);
  EXPECT_EQ(ReadAll(path), "old contents");
  std::remove(path.c_str());
}

// Names are kept as given: two names the code page cannot tell apart are two files.
TEST_F(SetupTest, FileNamesAreUsedAsGiven) {
  Simulated s = Simulate("81470A");
  const std::string names[] = {"Grüße.wfg", "Ωmega.wfg", "?mega.wfg"};
  const char16_t* comments[] = {u"first", u"second", u"third"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string path = Path(names[i].c_str());
    std::remove(path.c_str());
    CComPtr<IVlr81470Setup> setup;
    ASSERT_EQ(s.root->get_Setup(&setup), S_OK);
    ASSERT_EQ(setup->SaveToFile(CComBSTR(from_utf8(path).c_str()), CComBSTR(u"wfg"), CComBSTR(u"1.0.0.0"),
                                CComBSTR(comments[i]), CComBSTR(u""), CComBSTR(u""), CComBSTR(u""),
                                CComVariant(u":FREQ 1000.\n")),
              S_OK)
        << names[i];
  }
  for (size_t i = 0; i < 3; ++i) {
    const std::string path = Path(names[i].c_str());
    const std::string bytes = ReadAll(path);
    EXPECT_NE(bytes.find("|" + to_utf8(comments[i]) + "|For Code Use|"), std::string::npos) << names[i] << ": " << bytes;
    CComPtr<IVlr81470Setup> setup;
    ASSERT_EQ(s.root->get_Setup(&setup), S_OK);
    EXPECT_EQ(setup->ReadFromFile(CComBSTR(from_utf8(path).c_str())), S_OK) << names[i];
    std::remove(path.c_str());
  }
}

TEST_F(SetupTest, AGivenLearnStringIsWrittenAndNothingIsAskedForIt) {
  Simulated s = Simulate("81470A");
  const std::string path = Path("given.wfg");
  s.sim->device->ClearReceived();
  ASSERT_EQ(Save(s.root, path, u"c", CComVariant(u":FREQ 1000.\n")), S_OK);
  EXPECT_TRUE(s.sim->device->Received().empty());
  const std::string bytes = ReadAll(path);
  EXPECT_TRUE(bytes.ends_with("|12|:FREQ 1000.\r\n")) << bytes;
  std::remove(path.c_str());
}

TEST_F(SetupTest, ReadingFailsWithoutSendingOnABadFileAndReportsAFailedSend) {
  Simulated s = Simulate("81470A");
  const std::string path = Path("bad.wfg");
  for (const std::string& bytes : {std::string(), std::string("12|wfg|1.0.0.0|81470A"),
                                   Cut(SetupFile::Compose(Fields("c"), ":FREQ 5.\n"))}) {
    WriteAll(path, bytes);
    s.sim->device->ClearReceived();
    EXPECT_EQ(Load(s.root, path), E_FAIL) << bytes;
    EXPECT_TRUE(s.sim->device->Received().empty());
  }
  EXPECT_EQ(Load(s.root, Path("missing.wfg")), E_FAIL);
  WriteAll(path, SetupFile::Compose(Fields("c"), ":FREQ 5.\n"));
  s.sim->failAfter = 0;
  EXPECT_EQ(Load(s.root, path), E_FAIL);
  EXPECT_EQ(TakeError().description.rfind("The specified file cannot be openned.", 0), 0u);
  std::remove(path.c_str());
}

}  // namespace
