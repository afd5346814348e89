// The two acquisition routines against a scripted instrument: the commands in their order,
// the pauses on serial links, the reply parsing, the scaling to 16-bit codes and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_env.h"
#include "scripted_session.h"
#include "wave_form_module.h"

namespace {

// Checks that the variant holds an array of 16-bit integers and copies it out. A wrong type is
// recorded as a failure and gives an empty vector, so the caller's size or content checks fail too
// instead of the array being read as something it is not.
std::vector<SHORT> Codes(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I2);
  if (v.vt != (VT_ARRAY | VT_I2)) return {};
  // The starting bounds describe an empty range, so if a bounds call leaves them alone the loop
  // below runs zero times; the check on lo then reports it.
  LONG lo = -1, hi = -2;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  std::vector<SHORT> out;
  for (LONG i = lo; i <= hi; ++i) {
    SHORT s = 0;
    SafeArrayGetElement(v.parray, &i, &s);
    out.push_back(s);
  }
  return out;
}

// Builds the text of a data reply: {1, 2, 3} becomes "1,2,3", with no comma at either end, and an
// empty vector becomes an empty string.
std::string Join(const std::vector<int>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
  return s;
}

// Fixture whose journal is shared by the scripted session and the replaced sleeper, so commands
// and pauses land in one list and their relative order can be compared.
class Acquisition : public PlugInTest {
 protected:
  void SetUp() override {
    PlugInTest::SetUp();
    // Replaces real waiting with a journal entry such as "pause 20"; the tests run without delay
    // and can check both the length and the place of each pause.
    SetPlugInSleeper([this](int ms) { journal.push_back("pause " + std::to_string(ms)); });
  }
  // Makes a session that answers from the script and points scripted at it. The returned smart
  // pointer is what the test holds on to, so scripted is to be used only while that pointer lives;
  // each later call redirects it.
  CComPtr<IVlrIOSession> Session(std::vector<ScriptStep> script, const std::string& type) {
    return CScriptedSession::Make(std::move(script), type, &journal, &scripted);
  }
  std::vector<std::string> journal;
  CScriptedSession* scripted = nullptr;
};

// Runs the four combinations of digitize step and link type. The digitize command brings its own
// 500 ms pause on both links, while the 20 ms pauses appear on the serial one only.
TEST_F(Acquisition, FirstFamilySendsItsFiveCommandsWithTheDigitizeStepAndSerialPauses) {
  struct Case {
    bool digitize;
    const char* interface_type;
    std::vector<std::string> expected;
  };
  const char* p = "waveform:points 100";
  const char* s = "waveform:source Channel2";
  const char* d = ":digitize chan2";
  const char* q = "waveform:preamble?";
  const char* f = "waveform:format byte";
  const char* w = "waveform:data?";
  const char* z = "pause 20";
  // In the serial rows the pause that follows the digitize step is made even when the step is
  // skipped. That is why two pauses stand together after the source command in the third row, and
  // one stands on each side of the digitize pair in the fourth.
  const Case cases[] = {
      {false, "GPIB0", {p, s, q, f, w}},
      {true, "GPIB0", {p, s, d, "pause 500", q, f, w}},
      {false, "ASRL1", {p, z, s, z, z, q, z, f, z, w, z}},
      {true, "ASRL1", {p, z, s, z, d, "pause 500", z, q, z, f, z, w, z}},
  };
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  for (const Case& c : cases) {
    // The fixture keeps one journal for the whole test, so entries of the previous case must go
    // before this one is compared.
    journal.clear();
    MGlobal::SetNumPoints(100);
    MGlobal::SetScopeChannel(2);
    MGlobal::SetDigitizeFirst(c.digitize);
    std::vector<ScriptStep> script = {{p}, {s}};
    // The digitize command has to enter the script here, between the source command and the
    // preamble query, because the script is taken in order.
    if (c.digitize) script.push_back({d});
    // Every sample equals the y reference of 128, the last field of the preamble below, so every
    // resulting code is 0 and this test depends on the conversation alone.
    std::vector<int> raw(100, 128);
    script.insert(script.end(), {{q, "0,0,100,1,1E-05,-5E-04,0,3.125E-02,0,128"}, {f}, {w, Join(raw)}});
    CComPtr<IVlrIOSession> session = Session(script, c.interface_type);
    CComVariant wform;
    double time = 0;
    MWaveFormModule::AcquireWaveform(session, &wform, &time);
    EXPECT_EQ(journal, c.expected) << c.interface_type << " digitize " << c.digitize;
    EXPECT_TRUE(scripted->Done());
    EXPECT_EQ(Codes(wform), std::vector<SHORT>(100, 0));
  }
}

// Checks the rounding of the reference and the limits of the codes. Halves go to the even
// neighbour: 127.5 becomes 128, but 126.5 becomes 126, so raw 126 gives 0 and raw 127 gives 258.
TEST_F(Acquisition, FirstFamilyScalesAroundTheRoundedYReferenceAndClamps) {
  struct Case {
    const char* yref;
    std::vector<int> raw;
    std::vector<SHORT> codes;
  };
  // 32767 / 127 per code: y+1 is 258, y+127 the top, y-128 rounds to -33025 and is clamped.
  const Case cases[] = {
      {"127.5", {128, 129, 255, 1, 0, 256, 300}, {0, 258, 32767, -32767, -32768, 32767, 32767}},
      {"126.5", {126, 127, 125, 253}, {0, 258, -258, 32767}},
  };
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  for (const Case& c : cases) {
    journal.clear();
    // Only the first n samples carry expected codes; the rest of the record is padding and is not
    // compared.
    const LONG n = static_cast<LONG>(c.raw.size());
    MGlobal::SetNumPoints(n);
    MGlobal::SetScopeChannel(1);
    MGlobal::SetDigitizeFirst(false);
    // The points stay at the stored minimum of 100 when fewer are asked for.
    std::vector<int> raw = c.raw;
    // The padding brings the block up to the 100 points requested, since a shorter block would
    // raise the short-record error instead of giving codes.
    raw.resize(100, 0);
    std::vector<SHORT> expected = c.codes;
    CComPtr<IVlrIOSession> session =
        Session({{"waveform:points 100"},
                 {"waveform:source Channel1"},
                 {"waveform:preamble?", std::string("0,0,100,1,2E-06,-1E-04,0,3.1E-02,0,") + c.yref},
                 {"waveform:format byte"},
                 {"waveform:data?", Join(raw)}},
                "GPIB0");
    CComVariant wform;
    double time = 0;
    MWaveFormModule::AcquireWaveform(session, &wform, &time);
    const std::vector<SHORT> got = Codes(wform);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(std::vector<SHORT>(got.begin(), got.begin() + n), expected) << c.yref;
    // The time spans first to last sample, so 100 points make 99 intervals of the fifth preamble
    // field: 99 * 2E-06 = 1.98E-04.
    EXPECT_DOUBLE_EQ(time, 99 * 2E-06);
  }
}

// A failure may come late, after the preamble has been parsed, and the caller's two arguments must
// still be untouched. One case times out on the data; the other receives 3 samples where 100 were
// asked for.
TEST_F(Acquisition, FirstFamilyFailureLeavesTheCallersArguments) {
  struct Case {
    const char* what;
    std::vector<ScriptStep> script;
  };
  const Case cases[] = {
      {"time-out on the data",
       {{"waveform:points 100"}, {"waveform:source Channel1"}, {"waveform:preamble?", "0,0,100,1,1,0,0,1,0,128"},
        {"waveform:format byte"}, {"waveform:data?", "TIMEOUT"}}},
      {"a block shorter than the points asked for",
       {{"waveform:points 100"}, {"waveform:source Channel1"}, {"waveform:preamble?", "0,0,100,1,1,0,0,1,0,128"},
        {"waveform:format byte"}, {"waveform:data?", "1,2,3"}}},
  };
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  for (const Case& c : cases) {
    MGlobal::SetNumPoints(100);
    MGlobal::SetScopeChannel(1);
    CComPtr<IVlrIOSession> session = Session(c.script, "GPIB0");
    // The variant starts as a long and the time as 3.5, values no successful read in these cases
    // would leave, so any early write by the routine shows in the checks below.
    CComVariant wform(LONG(7));
    double time = 3.5;
    EXPECT_THROW(MWaveFormModule::AcquireWaveform(session, &wform, &time), vlr::forms::ErrorRaised) << c.what;
    EXPECT_EQ(wform.vt, VT_I4) << c.what;
    EXPECT_EQ(time, 3.5) << c.what;
  }
}

// The second family's conversation up to the data, with the error check after each command.
std::vector<ScriptStep> SecondFamilyScript(const std::string& points, const std::vector<std::string>& scales,
                                           const std::string& data) {
  // The usual answer to an error check. The very first query is spelled without the leading colon
  // and belongs to the draining of old errors; its single clean reply ends that stage at once.
  const ScriptStep ok{":syst:err?", "+0,\"No error\""};
  std::vector<ScriptStep> s = {{"syst:err?", "+0,\"No error\""}, {"*cls"}, {":acq:points auto"}, ok,
                               {"wav:form word"}, ok, {":dig chan1"}, ok, {":chan1:display on"}, ok,
                               {":syst:header off"}, ok, {"waveform:points?", points}, ok,
                               {"waveform:source Channel1"}, ok};
  // The order is that of the conversation, and scales is matched to it by position: x display
  // origin, x origin, x range, y increment, y origin, y display origin, y reference, x increment,
  // channel range.
  const char* queries[] = {":wav:xdis?", ":wav:xor?", ":wav:xrange?", ":wav:yinc?", ":wav:yor?",
                           ":wav:ydis?", ":wav:yref?", ":wav:xinc?", ":chan1:range?"};
  // Indexes scales without a bounds check, so callers must pass nine entries, even for a
  // conversation that is meant to stop early.
  for (size_t i = 0; i < 9; ++i) {
    s.push_back({queries[i], scales[i]});
    s.push_back(ok);
  }
  s.push_back({"waveform:data?", data});
  s.push_back(ok);
  // The run command closes the conversation and has no error check after it. The script thus holds
  // 37 steps: 16 up to the source check, 18 for the scales and 3 here.
  s.push_back({":run"});
  return s;
}

// Traces one full read on both link types: which samples are kept, how they scale, and where the
// serial pauses fall.
TEST_F(Acquisition, SecondFamilyReturnsTheScreensPartScaledToFullScale) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  MGlobal::SetScopeChannel(1);
  // Screen from the data origin over 1000 increments: 1001 points. The centre is yref (ydis
  // equals yor); half a screen is range / yinc / 2 = 100 codes.
  std::vector<int> raw(1200, 10);
  raw[0] = 110;     // +half: the top
  raw[1] = -90;     // -half: the bottom
  raw[2] = 111;     // beyond the top: clamped
  raw[3] = 60;      // a quarter screen: 100 * 327.67 / 2
  raw[1000] = -91;  // the last point shown, beyond the bottom
  raw[1001] = 110;  // not on the screen
  // Both x origins agree, so the screen starts at sample 0, and 1E-03 / 1E-06 = 1000 increments
  // give samples 0 to 1000. A y increment of 1 and a range of 200 make half a screen 100 codes
  // around the reference 10, hence 327.67 per code.
  const std::vector<std::string> scales = {"-5E-04", "-5E-04", "1E-03", "1", "0.25", "0.25", "10", "1E-06", "200"};
  for (const char* type : {"GPIB0", "ASRL1"}) {
    const bool serial = std::string(type) == "ASRL1";
    journal.clear();
    CComPtr<IVlrIOSession> session = Session(SecondFamilyScript("1200", scales, Join(raw)), type);
    CComVariant wform;
    double time = 0;
    MWaveFormModule::callscope(session, &wform, &time);
    EXPECT_TRUE(scripted->Done());
    const std::vector<SHORT> got = Codes(wform);
    ASSERT_EQ(got.size(), 1001u);
    EXPECT_EQ(got[0], 32767);
    EXPECT_EQ(got[1], -32767);
    EXPECT_EQ(got[2], 32767);
    EXPECT_EQ(got[3], 16384);  // 50 * 327.67 = 16383.5, halves to even
    EXPECT_EQ(got[4], 0);
    EXPECT_EQ(got[1000], -32768);
    // The time covers the 1000 increments on the screen, not the 1199 of the whole record.
    EXPECT_DOUBLE_EQ(time, 1000 * 1E-06);
    // The stored number of points is the record length the instrument reported, not the 1001
    // samples handed back.
    EXPECT_EQ(MGlobal::numPoints(), 1200);
    // On a serial link a pause follows each paced command or query, before its reply or error
    // check; the source command's comes after its check; none follows *cls, the drain, a check
    // or a read.
    std::vector<std::string> expected;
    // Rebuilt only to list the commands in order, so the data reply can be empty here.
    const std::vector<ScriptStep> script = SecondFamilyScript("1200", scales, "");
    for (size_t i = 0; i < script.size(); ++i) {
      const std::string& c = script[i].command;
      expected.push_back(c);
      const bool paced = c != "syst:err?" && c != ":syst:err?" && c != "*cls" && c != "waveform:source Channel1";
      if (serial && paced) expected.push_back("pause 20");
      // At this point the command just added is the check that follows the source command, which
      // gives the order source, check, pause.
      if (serial && i > 0 && script[i - 1].command == "waveform:source Channel1") expected.push_back("pause 20");
    }
    EXPECT_EQ(journal, expected) << type;
  }
}

// Each script ends with the refusal that must stop the routine, so a further command would find no
// step to answer it. A refused automatic record length is not final: 5000 points are tried before
// the routine gives up.
TEST_F(Acquisition, SecondFamilyStopsAtTheFirstErrorTheInstrumentReports) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  MGlobal::SetScopeChannel(1);
  const ScriptStep ok{":syst:err?", "+0,\"No error\""};
  const ScriptStep refused{":syst:err?", "-222,\"Data out of range\""};
  struct Case {
    const char* what;
    std::vector<ScriptStep> script;
  };
  std::vector<ScriptStep> drain;
  // Exactly 32 error replies: the script then expects the clear command, so both a shorter and a
  // longer drain would break the order. Their text differs from the later refusal, which shows
  // that drained errors do not end up in the description.
  for (int i = 0; i < 32; ++i) drain.push_back({"syst:err?", "-100,\"Command error\""});
  std::vector<ScriptStep> kept_erring = drain;
  kept_erring.insert(kept_erring.end(), {{"*cls"}, {":acq:points auto"}, refused, {":acq:points 5000"}, refused});
  const Case cases[] = {
      {"both record lengths refused",
       {{"syst:err?", "+0"}, {"*cls"}, {":acq:points auto"}, refused, {":acq:points 5000"}, refused}},
      {"word format refused: no :dig, no :run",
       {{"syst:err?", "+0"}, {"*cls"}, {":acq:points auto"}, ok, {"wav:form word"}, refused}},
      {"a queue that never empties is drained 32 times, then the routine goes on", kept_erring},
  };
  for (const Case& c : cases) {
    CComPtr<IVlrIOSession> session = Session(c.script, "GPIB0");
    CComVariant wform(LONG(7));
    double time = 3.5;
    // A try block is used instead of EXPECT_THROW because the number, source and description of
    // the error are examined.
    try {
      MWaveFormModule::callscope(session, &wform, &time);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const vlr::forms::ErrorRaised& e) {
      EXPECT_EQ(e.err().Number, MWaveFormModule::kErrCallscope) << c.what;
      EXPECT_EQ(e.err().Source, "callscope");
      EXPECT_EQ(e.err().Description, "-222,\"Data out of range\"") << c.what;
    }
    EXPECT_TRUE(scripted->Done()) << c.what;
    EXPECT_EQ(wform.vt, VT_I4);
    EXPECT_EQ(time, 3.5);
  }
}

// Covers replies that are well formed but unusable, a failure of the last command, and a reply
// that cannot be parsed. In each one the call must throw.
TEST_F(Acquisition, SecondFamilyRefusesAScreenBeyondTheRecordAndAReplyThatIsNoNumber) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  MGlobal::SetScopeChannel(1);
  struct Case {
    const char* what;
    std::vector<std::string> scales;
  };
  // 1000 increments from an origin 500 increments before the screen: last is 1500 of 1200.
  const Case cases[] = {
      {"beyond the record", {"-5E-04", "-1E-03", "1E-03", "1", "0", "0", "0", "1E-06", "200"}},
      // A vertical scale that cannot give codes: no all-zero record passed off as a result.
      {"a y increment of 0", {"-5E-04", "-5E-04", "1E-03", "0", "0.25", "0.25", "10", "1E-06", "200"}},
      {"a y increment of 0 off centre", {"-5E-04", "-5E-04", "1E-03", "0", "0.25", "0.5", "10", "1E-06", "200"}},
      {"a channel range of 0", {"-5E-04", "-5E-04", "1E-03", "1", "0.25", "0.25", "10", "1E-06", "0"}},
      {"a centre beyond any double", {"-5E-04", "-5E-04", "1E-03", "1E-300", "0", "1E+300", "10", "1E-06", "200"}},
  };
  // The vertical cases break the arithmetic in different ways: 0 / 0 is not a number, 0.25 / 0 is
  // infinite, a range of 0 makes half a screen 0 codes high, and 1E+300 / 1E-300 exceeds the
  // largest double, about 1.8E+308.
  for (const Case& c : cases) {
    CComPtr<IVlrIOSession> session = Session(SecondFamilyScript("1200", c.scales, Join(std::vector<int>(1200, 0))), "GPIB0");
    // The routine stops before :run; the script's last step stays untaken.
    CComVariant wform(LONG(7));
    double time = 3.5;
    EXPECT_THROW(MWaveFormModule::callscope(session, &wform, &time), vlr::forms::ErrorRaised) << c.what;
    EXPECT_FALSE(scripted->Done());
    EXPECT_EQ(wform.vt, VT_I4);
  }
  // A failed :run, the last command, leaves the caller's arguments too.
  {
    std::vector<ScriptStep> script = SecondFamilyScript(
        "1200", {"-5E-04", "-5E-04", "1E-03", "1", "0", "0", "0", "1E-06", "200"}, Join(std::vector<int>(1200, 0)));
    // Only the closing command fails here; the scales and data before it are good. The results
    // must therefore be handed over after that command has succeeded, not as soon as they are
    // computed.
    script.back().reply = "WRITEFAIL";
    CComPtr<IVlrIOSession> session = Session(script, "GPIB0");
    CComVariant wform(LONG(7));
    double time = 3.5;
    EXPECT_THROW(MWaveFormModule::callscope(session, &wform, &time), vlr::forms::ErrorRaised);
    EXPECT_TRUE(scripted->Done());
    EXPECT_EQ(wform.vt, VT_I4);
    EXPECT_EQ(time, 3.5);
  }
  // A scale reply that is no number fails at once, before its error check.
  std::vector<ScriptStep> script = SecondFamilyScript("1200", {"-5E-04", "oops", "0", "0", "0", "0", "0", "0", "0"}, "");
  // From 37 steps this leaves 20: the 16 opening ones, then two scale queries with their checks.
  // Removing one more makes the x origin query the last step, so the count must change if the
  // script gains or loses steps.
  script.resize(script.size() - 17);  // up to the x origin query, whose reply is "oops"
  script.pop_back();                  // and no error check after it
  CComPtr<IVlrIOSession> session = Session(script, "GPIB0");
  CComVariant wform;
  double time = 0;
  EXPECT_THROW(MWaveFormModule::callscope(session, &wform, &time), vlr::forms::ErrorRaised);
  EXPECT_TRUE(scripted->Done());
}

}  // namespace
