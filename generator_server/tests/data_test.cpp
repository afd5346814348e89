// Waveform downloads (binary DAC blocks and text), catalogues, copy, delete and attributes.
#include <optional>
#include <random>

#include "server_fixture.h"
#include "subsystem_classes.h"

namespace {

CComVariant CodeArray(VARTYPE type, const std::vector<LONG>& codes, LONG lower = 0) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(codes.size()), lower};
  CComVariant v;
  v.vt = VT_ARRAY | type;
  v.parray = SafeArrayCreate(type, 1, &bound);
  for (size_t i = 0; i < codes.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    if (type == VT_I2) {
      SHORT s = static_cast<SHORT>(codes[i]);
      SafeArrayPutElement(v.parray, &index, &s);
    } else if (type == VT_I4) {
      LONG l = codes[i];
      SafeArrayPutElement(v.parray, &index, &l);
    } else {
      double d = static_cast<double>(codes[i]);
      SafeArrayPutElement(v.parray, &index, &d);
    }
  }
  return v;
}

// What the instrument must receive: the header, "#", the digit count, the byte count and each
// code as a big-endian two's complement 16-bit number.
std::vector<BYTE> ExpectedBlock(const std::vector<LONG>& codes) {
  const std::string count = std::to_string(codes.size() * 2);
  const std::string head = ":DATA:DAC VOLATILE, #" + std::to_string(count.size()) + count;
  std::vector<BYTE> out(head.begin(), head.end());
  for (LONG c : codes) {
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(c));
    out.push_back(static_cast<BYTE>(u >> 8));
    out.push_back(static_cast<BYTE>(u & 0xff));
  }
  return out;
}

class DataTest : public ServerTest {
 protected:
  CComPtr<IVlr81470Data> data() { return Object(&IVlr81470Server::get_Data); }
};

TEST_F(DataTest, DacOverGpibWritesOneBlockAfterSettingTheByteOrder) {
  ConnectAs("81430A");
  const std::vector<LONG> codes = {0, 1, -1, 2047, -2047, 256, -256, 32767};
  for (VARTYPE type : {VT_I2, VT_I4}) {
    script_->written.clear();
    script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteBytes 40"}});
    EXPECT_EQ(data()->DAC(CodeArray(type, codes, 5)), S_OK);
    ASSERT_EQ(script_->written.size(), 1u);
    EXPECT_EQ(script_->written[0], ExpectedBlock(codes));
    script_->VerifyDone();
  }
  const std::string head(script_->written[0].begin(), script_->written[0].begin() + 24);
  EXPECT_EQ(head, ":DATA:DAC VOLATILE, #216");
}

TEST_F(DataTest, DacOnLanAndUsbIsOneWriteAndOnSerialIsSplitWithPausesAndTheTerminatorRestored) {
  ConnectAs("81430A");
  const std::vector<LONG> codes = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const char* type : {"TCPIP0", "USB0"}) {
    script_->interfaceType = type;
    script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteBytes 40"}});
    EXPECT_EQ(data()->DAC(CodeArray(VT_I2, codes)), S_OK) << type;
    script_->VerifyDone();
  }

  // A raw socket carries no message boundaries: the byte-order command rides in the block's write,
  // ended by the session's own terminator.
  script_->interfaceType = "TCPIP0";
  for (SHORT terminator : {10, 13}) {
    script_->address = "TCPIP0::192.168.0.5::5025::socket";
    script_->writeTerminator = terminator;
    script_->written.clear();
    script_->Expect({{"WriteBytes 62"}});
    EXPECT_EQ(data()->DAC(CodeArray(VT_I2, codes)), S_OK);
    ASSERT_EQ(script_->written.size(), 1u);
    std::vector<BYTE> expected = {':', 'F', 'O', 'R', 'M', 'a', 't', ':', 'B', 'O', 'R', 'D', 'e', 'r', ' ',
                                  'N', 'O', 'R', 'M', 'a', 'l', static_cast<BYTE>(terminator)};
    const std::vector<BYTE> block = ExpectedBlock(codes);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(script_->written[0], expected);
    script_->VerifyDone();
  }
  // Without a terminator the two could not be told apart: they go out as two messages.
  script_->writeTerminator = -1;
  script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteBytes 40"}});
  EXPECT_EQ(data()->DAC(CodeArray(VT_I2, codes)), S_OK);
  script_->VerifyDone();
  script_->address = "SCRIPTED::INSTR";

  script_->interfaceType = "ASRL1";
  script_->writeTerminator = 10;
  script_->written.clear();
  script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteTerminator -1"}, {"Clear"}, {"WriteBytes 24"},
                   {"Pause 750"}, {"WriteBytes 16"}, {"WriteTerminator 10"}, {"Output                 \n"},
                   {"Clear"}, {"Pause 2000"}});
  EXPECT_EQ(data()->DAC(CodeArray(VT_I2, codes)), S_OK);
  ASSERT_EQ(script_->written.size(), 2u);
  std::vector<BYTE> joined = script_->written[0];
  joined.insert(joined.end(), script_->written[1].begin(), script_->written[1].end());
  EXPECT_EQ(joined, ExpectedBlock(codes));
  script_->VerifyDone();

  // A failure while the terminator is off still puts it back.
  script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteTerminator -1"}, {"Clear"}, {"WriteBytes 24", "", E_FAIL},
                   {"WriteTerminator 10"}});
  EXPECT_EQ(data()->DAC(CodeArray(VT_I2, codes)), E_FAIL);
  EXPECT_EQ(script_->writeTerminator, 10);
  EXPECT_EQ(TakeError().description, "An error has occurred sending the DAC waveform Data.");
}

TEST_F(DataTest, DacRefusesWhatDoesNotFitBeforeSendingAnything) {
  ConnectAs("81430A");
  struct Case {
    CComVariant wave;
  };
  std::vector<CComVariant> refused;
  refused.push_back(CodeArray(VT_I2, std::vector<LONG>(7, 0)));      // too few for the 81430A
  refused.push_back(CodeArray(VT_I2, std::vector<LONG>(16001, 0)));  // too many
  refused.push_back(CodeArray(VT_R8, std::vector<LONG>(8, 0)));      // not integer codes
  refused.push_back(CodeArray(VT_I4, {0, 1, 2, 3, 4, 5, 6, 32768}));  // would wrap
  refused.push_back(CodeArray(VT_I4, {-32769, 1, 2, 3, 4, 5, 6, 7}));
  refused.push_back(CComVariant(LONG(5)));
  for (const CComVariant& wave : refused) {
    EXPECT_EQ(data()->DAC(wave), E_FAIL);
    const ReportedError e = TakeError();
    EXPECT_EQ(e.description, "An error has occurred sending the DAC waveform Data.");
    EXPECT_EQ(e.helpContext, 2009u);
  }
}

// Whole downloads of random 32-bit codes: every code the 16-bit range holds, its two ends included
// anywhere in the array, goes out exactly as the same codes given as 16-bit integers; one code past
// either end, wherever it stands, refuses the download before anything is written.
TEST_F(DataTest, LongCodeArraysSendTheShortArraysBytesOrNothingWhenACodeIsOutOfRange) {
  ConnectAs("81430A");
  std::mt19937 random(20261219);
  std::uniform_int_distribution<LONG> inRange(-32768, 32767);
  for (size_t points : {size_t{8}, size_t{9}, size_t{1027}, size_t{16000}}) {
    SCOPED_TRACE(points);
    std::vector<LONG> codes(points);
    for (LONG& c : codes) c = inRange(random);
    std::uniform_int_distribution<size_t> anywhere(0, points - 1);
    codes[anywhere(random)] = -32768;
    codes[anywhere(random)] = 32767;
    codes.front() = -32768;
    codes.back() = 32767;
    std::vector<BYTE> sent[2];
    for (VARTYPE type : {VT_I2, VT_I4}) {
      script_->written.clear();
      script_->Expect({{"Output :FORMat:BORDer NORMal"}, {"WriteBytes " + std::to_string(ExpectedBlock(codes).size())}});
      ASSERT_EQ(data()->DAC(CodeArray(type, codes, 3)), S_OK);
      ASSERT_EQ(script_->written.size(), 1u);
      sent[type == VT_I4] = script_->written[0];
      script_->VerifyDone();
    }
    EXPECT_EQ(sent[1], ExpectedBlock(codes));
    EXPECT_EQ(sent[1], sent[0]);

    for (LONG bad : {LONG{32768}, LONG{-32769}, LONG{65535}, LONG{-65536}, LONG{2147483647}, LONG{-2147483647 - 1}}) {
      for (size_t at : {size_t{0}, anywhere(random), points - 1}) {
        SCOPED_TRACE(testing::Message() << bad << " at " << at);
        std::vector<LONG> wrong = codes;
        wrong[at] = bad;
        script_->written.clear();
        EXPECT_EQ(data()->DAC(CodeArray(VT_I4, wrong)), E_FAIL);
        EXPECT_TRUE(script_->written.empty());
        const ReportedError e = TakeError();
        EXPECT_EQ(e.description, "An error has occurred sending the DAC waveform Data.");
        EXPECT_EQ(e.helpContext, 2009u);
        script_->VerifyDone();
      }
    }
  }
}

TEST_F(DataTest, NoDownloadPassesWhileTheModelIsUnknown) {
  ASSERT_EQ(root_->put_IO(session_), S_OK);
  EXPECT_EQ(data()->DAC(CodeArray(VT_I2, std::vector<LONG>(100, 0))), E_FAIL);
  EXPECT_EQ(data()->Data(CodeArray(VT_R8, std::vector<LONG>(100, 0))), E_FAIL);
}

TEST_F(DataTest, TextDownloadSetsTheByteOrderThenSendsFourDigitValues) {
  ConnectAs("81470A");
  SAFEARRAYBOUND bound{3, 0};
  CComVariant wave;
  wave.vt = VT_ARRAY | VT_R8;
  wave.parray = SafeArrayCreate(VT_R8, 1, &bound);
  const double values[] = {0, 0.5, -1};
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(wave.parray, &i, const_cast<double*>(&values[i]));
  script_->Expect({{"Output FORM:BORD NORM"}, {"Output :DATA VOLATILE, 0., 0.5, -1."}});
  EXPECT_EQ(data()->Data(wave), S_OK);
}

TEST_F(DataTest, NamesAndAttributesGoOutAsWritten) {
  ConnectAs("81470A");
  CComPtr<IVlr81470Data> d = data();
  script_->Expect({{"Output :DATA:COPY WAVE_1,VOLATILE"},
                   {"Output :DATA:DELete:ALL"},
                   {"Output :DATA:DELete all"},
                   {"Query DATA:ATTRibute:POINts?  [R8]", "100\n"},
                   {"Query DATA:ATTRibute:POINts?  [R8]", "100\n"},
                   {"Query DATA:ATTRibute:AVERage? WAVE_1 [R8]", "0.25\n"},
                   {"Query DATA:ATTRibute:CFACtor? WAVE_1 [R8]", "1.5\n"},
                   {"Query DATA:ATTRibute:PTPeak? WAVE_1 [R8]", "2\n"},
                   {"Query DATA:NVOLatile:FREE?  [R8]", "3.9\n"}});
  EXPECT_EQ(d->Copy(CComBSTR(u"WAVE_1")), S_OK);
  EXPECT_EQ(d->Delete(CComBSTR(u"ALL")), S_OK);
  EXPECT_EQ(d->Delete(CComBSTR(u"all")), S_OK);
  double points = 0, average = 0, crest = 0, peak = 0;
  EXPECT_EQ(d->get_Attribute_Points(CComBSTR(u"CURRENT"), &points), S_OK);
  EXPECT_EQ(d->get_Attribute_Points(nullptr, &points), S_OK);
  EXPECT_EQ(d->get_Attribute_Average(CComBSTR(u"WAVE_1"), &average), S_OK);
  EXPECT_EQ(d->get_Attribute_CrestFactor(CComBSTR(u"WAVE_1"), &crest), S_OK);
  EXPECT_EQ(d->get_Attribute_PeakToPeak(CComBSTR(u"WAVE_1"), &peak), S_OK);
  LONG free = 0;
  EXPECT_EQ(d->get_NonVolatile_Free(&free), S_OK);
  EXPECT_EQ(std::vector<double>({points, average, crest, peak}), std::vector<double>({100, 0.25, 1.5, 2}));
  EXPECT_EQ(free, 3);
  // A name with a line end in it would become two commands.
  EXPECT_EQ(d->Copy(CComBSTR(u"A\n*RST")), E_INVALIDARG);
  EXPECT_EQ(TakeError().description,
            "An error has occurred trying to Copy the waveform from Volatile memory to the Destination name.");
  EXPECT_EQ(d->Delete(CComBSTR(u"A\r")), E_INVALIDARG);
  EXPECT_EQ(d->get_Attribute_Average(CComBSTR(u"B\n"), &average), E_INVALIDARG);
}

TEST(SplitQuotedList, NamesBetweenQuotesWithinTheReply) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* reply;
    std::optional<std::vector<std::string>> names;
  };
  const Case cases[] = {
      {"\"A\",\"B\"\n", Names{"A", "B"}},
      {"\"SINC\",\"EXP_RISE\",\"MY_WAVE\"\n", Names{"SINC", "EXP_RISE", "MY_WAVE"}},
      {"\"ONLY\"\n", Names{"ONLY"}},
      {"PLAIN,\"Q\"", Names{"PLAIN", "Q"}},  // an unquoted element runs to its comma
      {"\"OPEN", Names{"OPEN"}},             // a missing closing quote ends at the text's end
      {"\"A,B\",\"C\"", Names{"A,B", "C"}},  // a comma inside quotes belongs to the name
      {"", Names{""}},
      {"\"A\",", Names{"A", ""}},
      {"\"A\" ,\"B\"\r\n", Names{"A", "B"}},  // blanks and line ends may follow a closing quote
      // Anything else there is a reply we do not understand, not a name to shorten.
      {"\"A\"X,\"B\"", std::nullopt},
      {"\"A\",\"B\"C", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitQuotedList(c.reply), c.names) << c.reply;
}

TEST_F(DataTest, AMalformedCatalogueReplyFails) {
  ConnectAs("81470A");
  script_->Expect({{"Query :DATA:CATalog? [T]", "\"SINC\"junk,\"VOLATILE\"\n"}});
  CComVariant names;
  EXPECT_EQ(data()->get_Catalog(&names), E_FAIL);
  EXPECT_EQ(names.vt, VT_EMPTY);
  EXPECT_EQ(TakeError().description, "An error occurred trying to get data catalog.");
  script_->VerifyDone();
}

TEST_F(DataTest, CatalogueRepliesBecomeArraysOfNames) {
  ConnectAs("81470A");
  script_->Expect({{"Query :DATA:CATalog? [T]", "\"SINC\",\"VOLATILE\"\n"},
                   {"Query :DATA:NVOLatile:CATalog? [T]", "\"W1\"\n"}});
  for (auto getter : {&IVlr81470Data::get_Catalog, &IVlr81470Data::get_NonVolatile_Catalog}) {
    CComVariant names;
    ASSERT_EQ((data().get()->*getter)(&names), S_OK);
    ASSERT_EQ(names.vt, VT_ARRAY | VT_BSTR);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(names.parray, 1, &lower);
    SafeArrayGetUBound(names.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, getter == &IVlr81470Data::get_Catalog ? 1 : 0);
    LONG i = 0;
    BSTR first = nullptr;
    SafeArrayGetElement(names.parray, &i, &first);
    EXPECT_EQ(std::u16string_view(first), getter == &IVlr81470Data::get_Catalog ? u"SINC" : u"W1");
    SysFreeString(first);
  }
}

}  // namespace
