// The Communications command object over the real wrapper and generator object, against
// simulated generators on loopback sockets and pseudo-terminal serial lines: what reaches the
// instrument, in which order, and what it holds afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VlrIOUtils.h"
#include "arb.h"
#include "communications.h"
#include "form.h"
#include "instrument_env.h"
#include "scpi_responder.h"
#include "sim_generator.h"

using namespace vlr::forms;

namespace {

using Messages = std::vector<std::string>;

// Drives the command object through connecting, downloading, sending parameters, querying errors
// and shutting down, then compares the messages the instrument received, the codes it holds, the
// time-out and the reports made to the host. The fixture creates the wrapper first, hands it to
// the host and only then creates the command object. Tests that compare traffic note the message
// count after connecting and look only at what follows it. The download tests work out the
// expected codes on their own, so the conversion under test is not checked against itself.
CComVariant Doubles(const std::vector<double>& values) {
  CComVariant v;
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  double* data = nullptr;
  // Access locks the array and must be paired with the unaccess below: a locked array cannot be
  // destroyed, so the variant could not free it.
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  std::copy(values.begin(), values.end(), data);
  SafeArrayUnaccessData(v.parray);
  return v;
}

// A waveform that reaches both ends of the scale, the two exact halves and values between.
std::vector<double> Wave(size_t n) {
  // Times 2047 these give 2047, -2047, 0, 1023.5, -1023.5, 511.75, about -2044.95 and 0.5. An
  // eight-point wave consists of exactly these values.
  const double fixed[] = {1.0, -1.0, 0.0, 0.5, -0.5, 0.25, -0.999, 1.0 / 4094};
  std::vector<double> w(n);
  // The factor 1 + i % 7 changes from point to point, so neighbours differ and a shifted or
  // swapped point shows up in the codes. Point 8 is sin(0.016), which becomes code 33. A sine
  // stays within full scale.
  for (size_t i = 0; i < n; ++i) w[i] = i < std::size(fixed) ? fixed[i] : std::sin(0.001 * static_cast<double>(i) * (1 + i % 7));
  return w;
}

// The codes the instrument must hold: x times 2047, halves to the even neighbour.
std::vector<std::int16_t> Codes(const std::vector<double>& w) {
  std::vector<std::int16_t> c;
  // With the default rounding mode, ties go to even: 0.5 gives 1023.5 and so 1024, and 1/4094
  // gives 0.5 and so 0, where std::round would give 1.
  for (double x : w) c.push_back(static_cast<std::int16_t>(std::nearbyint(x * 2047.0)));
  return c;
}

// The DAC message carries the binary block: only its head is compared.
Messages Heads(Messages m) {
  // The block's length digits and data are cut off here; the download test checks the data through
  // the codes the simulator stored.
  const std::string dac = ":DATA:DAC VOLATILE, #";
  for (std::string& s : m)
    if (s.compare(0, dac.size(), dac) == 0) s = dac;
  return m;
}

std::string Text(BSTR b) { return to_utf8(std::u16string_view(b ? b : u"", SysStringLen(b))); }

class CommunicationsTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    // The wrapper has to be in the host before the command object is created and used, and a
    // failed step ends the set-up at once.
    ASSERT_EQ(CArb::Create(host_, &arb_), S_OK);
    host_.arb = arb_.get();
    ASSERT_EQ(CCommunications::Create(host_, &comms_), S_OK);
  }
  // Reverse order of SetUp: releasing the command object can still close the connection through
  // the wrapper, so the wrapper goes last, after the host has let go of it.
  void TearDown() override {
    comms_.Release();
    host_.arb = nullptr;
    arb_.Release();
    InstrumentTest::TearDown();
  }
  // Connects as the application does at start-up; answers how many messages that took: both
  // identifications and, on a serial line, remote mode.
  template <class Sim>
  size_t Connect(Sim& sim, bool serial) {
    std::string address = sim.Address();
    EXPECT_TRUE(comms_->ConnectToAddress(address));
    const size_t count = serial ? 3 : 2;
    // The count returned is the index where a test's own messages begin, so a wrong number here
    // would shift every later comparison based on it.
    EXPECT_EQ(sim.Received(count).size(), count);
    return count;
  }
  // Returns the messages from index `from` on, asking the simulator for at least `atLeast` beyond
  // it. If fewer than `from` have arrived, the start is clamped to the end and the result is
  // empty.
  template <class Sim>
  Messages Since(Sim& sim, size_t from, size_t atLeast = 0) {
    Messages all = sim.Received(from + atLeast);
    return Messages(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  LONG Timeout() {
    // Starts at -1 so that a failed read cannot pass for a real time-out.
    LONG t = -1;
    EXPECT_EQ(arb_->get_Timeout(&t), S_OK);
    return t;
  }

  CComPtr<CArb> arb_;
  CComPtr<CCommunications> comms_;
};

// One parameter set for both suites: the download suite uses point counts the model accepts, the
// refusal suite counts one above its limit. The name VOLATILE means that no copy is expected.
struct Download {
  const char* model;
  size_t points;
  bool serial;
  const char* name;
};

class DownloadTest : public CommunicationsTest, public ::testing::WithParamInterface<Download> {};

TEST_P(DownloadTest, TheInstrumentHoldsTheCodesSelectedAndApplied) {
  const Download d = GetParam();
  SimGenerator sim(d.model, d.serial);
  const size_t before = Connect(sim, d.serial);
  EXPECT_EQ(Timeout(), 12000);

  const std::vector<double> wave = Wave(d.points);
  CComVariant points = Doubles(wave);
  std::string name = d.name;
  double frequency = 1234.5, amplitude = 1.5, offset = -0.25;
  ASSERT_TRUE(comms_->SendWaveformData(points, name, frequency, amplitude, offset));

  // The download identifies the instrument again before sending anything, because the point limit
  // depends on the model.
  Messages expected = {"*IDN?"};
  if (d.serial) expected.push_back(":SYST:REMote");
  // Sets the byte order of binary data, so it has to arrive before the block.
  expected.push_back(":FORMat:BORDer NORMal");
  expected.push_back(":DATA:DAC VOLATILE, #");
  if (d.serial) expected.push_back("");  // the line of blanks after a serial block
  // The block always lands in VOLATILE; any other name needs this copy before it can be selected.
  if (name != "VOLATILE") expected.push_back(":DATA:COPY " + name + ",VOLATILE");
  expected.push_back(":SOURce:FUNCtion:USER " + name);
  expected.push_back(":SOURce:FUNCtion:SHAPe USER");
  // Frequency, amplitude and offset in that order, with six decimals and a three-digit exponent:
  // 1234.5 becomes +1.234500E+003.
  expected.push_back(":APPLy:USER +1.234500E+003,+1.500000E+000,-2.500000E-001");
  expected.push_back("*OPC?");
  EXPECT_EQ(Heads(Since(sim, before, expected.size())), expected);

  const std::vector<std::int16_t> codes = Codes(wave);
  EXPECT_EQ(sim.Model().Waveform("VOLATILE"), codes);
  EXPECT_EQ(sim.Model().Waveform(name), codes);
  EXPECT_EQ(Timeout(), 12000) << "the time-out is back after the transfer";
  EXPECT_TRUE(host_.reports.empty());

  // What the instrument now plays, read back from it.
  CComPtr<IVlr81470Function> function;
  ASSERT_EQ(arb_->get_Function(&function), S_OK);
  CComBSTR user, shape;
  ASSERT_EQ(function->get_User(&user), S_OK);
  ASSERT_EQ(function->get_Shape(&shape), S_OK);
  // Only the start of each answer is compared, so anything after the name does not matter.
  EXPECT_EQ(Text(user).substr(0, name.size()), name);
  EXPECT_EQ(Text(shape).substr(0, 4), "USER");
  CComPtr<IVlr81470Frequency> freq;
  ASSERT_EQ(arb_->get_Frequency(&freq), S_OK);
  double hz = 0;
  ASSERT_EQ(freq->get_Frequency(&hz), S_OK);
  EXPECT_DOUBLE_EQ(hz, 1234.5);
  CComPtr<IVlr81470Voltage> voltage;
  ASSERT_EQ(arb_->get_Voltage(&voltage), S_OK);
  double vpp = 0, dc = 0;
  ASSERT_EQ(voltage->get_Voltage(&vpp), S_OK);
  ASSERT_EQ(voltage->get_Offset(&dc), S_OK);
  EXPECT_DOUBLE_EQ(vpp, 1.5);
  EXPECT_DOUBLE_EQ(dc, -0.25);
}

// Each model runs on each transport with 8 points and with the most it accepts, 16000 or 65536.
// RefusalTest covers one point more.
INSTANTIATE_TEST_SUITE_P(BothModelsBothTransports, DownloadTest,
                         ::testing::Values(Download{"81430A", 8, false, "A1"}, Download{"81430A", 16000, false, "VOLATILE"},
                                           Download{"81430A", 8, true, "VOLATILE"}, Download{"81430A", 16000, true, "LONG_1"},
                                           Download{"81470A", 8, false, "VOLATILE"}, Download{"81470A", 65536, false, "BIG"},
                                           Download{"81470A", 8, true, "WAVE_2"}, Download{"81470A", 65536, true, "VOLATILE"}),
                         [](const auto& info) {
                           // Cuts 81430A to 30A, giving names such as 30A_8_socket. The point
                           // count is needed because each model and transport pair occurs twice,
                           // and test names must be unique.
                           return std::string(info.param.model).substr(3) + "_" + std::to_string(info.param.points) +
                                  (info.param.serial ? "_serial" : "_socket");
                         });

class RefusalTest : public CommunicationsTest, public ::testing::WithParamInterface<Download> {};

// The limit is checked once the model is known, so the identification (plus remote mode on a
// serial line) is the only traffic, and the instrument's memory stays empty.
TEST_P(RefusalTest, MorePointsThanTheModelTakesAreRefusedAfterTheIdentification) {
  const Download d = GetParam();
  SimGenerator sim(d.model, d.serial);
  const size_t before = Connect(sim, d.serial);
  CComVariant points = Doubles(Wave(d.points));
  std::string name = d.name;
  double frequency = 1000, amplitude = 1, offset = 0;
  EXPECT_FALSE(comms_->SendWaveformData(points, name, frequency, amplitude, offset));
  Messages expected = {"*IDN?"};
  if (d.serial) expected.push_back(":SYST:REMote");
  EXPECT_EQ(Since(sim, before, expected.size()), expected);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "SendWaveformData");
  EXPECT_EQ(host_.reports[0].kind, 1);
  EXPECT_EQ(host_.reports[0].messageId, 1156);
  EXPECT_TRUE(sim.Model().Waveform("VOLATILE").empty());
  EXPECT_EQ(Timeout(), 12000);
}

INSTANTIATE_TEST_SUITE_P(BothModelsBothTransports, RefusalTest,
                         ::testing::Values(Download{"81430A", 16001, false, "A1"}, Download{"81430A", 16001, true, "A1"},
                                           Download{"81470A", 65537, false, "VOLATILE"},
                                           Download{"81470A", 65537, true, "VOLATILE"}),
                         [](const auto& info) {
                           return std::string(info.param.model).substr(3) + (info.param.serial ? "_serial" : "_socket");
                         });

TEST_F(CommunicationsTest, AnInstrumentSwitchedOffBeforeTheDownloadGetsNothingAndLeavesTheWrapperNotConnected) {
  SimInstrument sim("81470A");
  std::string address = sim.Address();
  ASSERT_TRUE(comms_->ConnectToAddress(address));
  // Set after connecting, since connecting leaves 12000; the short value keeps the wait for the
  // missing answer brief.
  ASSERT_EQ(arb_->put_Timeout(200), S_OK);
  vlr::isim::Faults off;
  off.no_reply = true;
  sim.Device().SetFaults(off);
  const size_t before = sim.Received().size();
  CComVariant points = Doubles(Wave(8));
  std::string name = "A1";
  double frequency = 1000, amplitude = 1, offset = 0;
  EXPECT_FALSE(comms_->SendWaveformData(points, name, frequency, amplitude, offset));
  EXPECT_EQ(Since(sim, before, 1), Messages{"*IDN?"});
  EXPECT_FALSE(comms_->IsConnected());
  // A silent instrument gives only a false result and a lost connection, unlike the refusal and
  // the failed transfer, which each make one report.
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(CommunicationsTest, AFailedTransferIsReportedAndLeavesTheTimeoutAsItWas) {
  SimInstrument sim("81470A");
  std::string address = sim.Address();
  ASSERT_TRUE(comms_->ConnectToAddress(address));
  // A value other than the 12000 set on connecting, so the last check shows that the earlier
  // setting was restored and not a fixed one.
  ASSERT_EQ(arb_->put_Timeout(3456), S_OK);
  vlr::isim::Faults drop;
  drop.drop_after = 1;  // the identification passes, then the line goes
  sim.Device().SetFaults(drop);
  CComVariant points = Doubles(Wave(64));
  std::string name = "A1";
  double frequency = 1000, amplitude = 1, offset = 0;
  EXPECT_FALSE(comms_->SendWaveformData(points, name, frequency, amplitude, offset));
  ASSERT_EQ(host_.reports.size(), 1u);
  // A failure during the transfer is reported as kind 3 with an error number, under a different
  // location from the refusal's kind 1.
  EXPECT_EQ(host_.reports[0].location, "Communications.SendWaveformData()");
  EXPECT_EQ(host_.reports[0].kind, 3);
  EXPECT_NE(host_.reports[0].errNumber, 0);
  EXPECT_EQ(Timeout(), 3456);
  EXPECT_EQ(Screen().MousePointer(), vbDefault);
}

TEST_F(CommunicationsTest, SendParametersSetsTheThreeValuesInOrderAndShowsTheErrors) {
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "socket");
    // The host outlives both rounds, so the first round's report must not be counted in the
    // second.
    host_.reports.clear();
    SimGenerator sim("81430A", serial);
    const size_t before = Connect(sim, serial);
    // Puts an error in the queue beforehand, so that the query after the three settings has
    // something to find.
    sim.Device().PushError(-222);
    const DWORD waitedBefore = waited_;
    double frequency = 2500, amplitude = 1.25, offset = -0.5;
    comms_->SendParameters(frequency, amplitude, offset);
    Messages expected;
    // On a serial line, remote mode is requested again and completed before the first value goes
    // out.
    if (serial) expected = {":SYST:REM", "*OPC?"};
    // The first error query fetches -222; the second finds the queue empty and ends the reading.
    // Each query follows its own *OPC?.
    for (const char* m : {":SOURce:FREQuency 2500.", ":SOURce:VOLTage 1.25", ":SOURce:VOLTage:OFFSet -0.5", "*OPC?",
                          "SYSTem:ERRor?", "*OPC?", "SYSTem:ERRor?"})
      expected.push_back(m);
    EXPECT_EQ(Since(sim, before, expected.size()), expected);
    // waited_ adds up over the whole test, so only the difference belongs to this call.
    EXPECT_GE(waited_ - waitedBefore, 2000u);
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0].location, "SCPI Command Error");
    EXPECT_EQ(host_.reports[0].text, "SCPI Error(s)::\n-222,Data out of range\n");
  }
  // Not connected: nothing is sent and nothing fails.
  ASSERT_EQ(arb_->Close(), S_OK);
  double frequency = 1, amplitude = 1, offset = 0;
  EXPECT_NO_THROW(comms_->SendParameters(frequency, amplitude, offset));
}

TEST_F(CommunicationsTest, ReconnectingToTheSameAddressAfterTheConnectionWasFoundLostConnectsAgain) {
  SimInstrument sim("81470A");
  std::string address = sim.Address();
  ASSERT_TRUE(comms_->ConnectToAddress(address));
  ASSERT_EQ(arb_->put_Timeout(200), S_OK);
  vlr::isim::Faults off;
  off.no_reply = true;
  sim.Device().SetFaults(off);
  bool verify = true;
  // With verify set, the wrapper asks the instrument, gets no answer and notes the loss.
  // Connecting to the unchanged address must then open a new connection instead of relying on the
  // old one.
  ASSERT_FALSE(arb_->IsConnected(verify));
  sim.Device().SetFaults({});
  EXPECT_TRUE(comms_->ConnectToAddress(address));
  VARIANT_BOOL connected = VARIANT_FALSE;
  EXPECT_EQ(comms_->get_IsConnected(&connected), S_OK);
  EXPECT_EQ(connected, VARIANT_TRUE);
  // The 200 set above has been replaced, which shows that the connection was really set up afresh.
  EXPECT_EQ(Timeout(), 12000);
  EXPECT_TRUE(answerer_->kinds.empty()) << "no connection dialog";
  EXPECT_GE(host_.menuUpdates, 2);
}

TEST_F(CommunicationsTest, CommandErrorStopsAfter32ErrorsFromAnInstrumentThatNeverEmptiesItsQueue) {
  // Fixed answers are needed here: this responder repeats the same error for each query, so only
  // the limit of 32 can end the loop.
  ScpiResponder inst;
  inst.Answer("*IDN?", "VELORIN,81470A,SIM,1.0\n");
  inst.Answer("*OPC?", "1\n");
  inst.Answer("SYSTem:ERRor?", "-100,\"Command error\"\n");
  ASSERT_EQ(arb_->Connect(CComBSTR(inst.Address()), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE), S_OK);
  ASSERT_EQ(arb_->put_Timeout(2000), S_OK);
  std::string message;
  bool show = true;
  arb_->CommandError(message, show);
  std::string expected = "SCPI Error(s)::\n";
  for (int i = 0; i < 32; ++i) expected += "-100,Command error\n";
  expected += "The instrument's error queue did not empty after 32 errors.\n";
  EXPECT_EQ(message, expected);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "SCPI Command Error");
  EXPECT_EQ(host_.reports[0].text, expected);
  Messages queries = inst.Messages();
  // Exactly 32 queries: the loop stops at the limit without asking a 33rd time.
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "SYSTem:ERRor?"), 32);
}

TEST_F(CommunicationsTest, ShutdownClosesAConnectionThatStillAnswers) {
  struct Events : CArbEvents {
    void OnConnect(const std::u16string&) override {}
    void OnDisconnect(const std::u16string&) override { ++disconnects; }
    int disconnects = 0;
  } events;
  // The sink is a local object, so it is detached at the end of the test, before TearDown releases
  // the wrapper.
  arb_->SetEventSink(&events);
  SimInstrument sim("81430A");
  std::string address = sim.Address();
  ASSERT_TRUE(comms_->ConnectToAddress(address));
  // Releasing the last reference is the shutdown under test. The later Release in TearDown finds
  // an empty pointer and does nothing.
  comms_.Release();
  EXPECT_EQ(events.disconnects, 1);
  bool verify = false;
  EXPECT_FALSE(arb_->IsConnected(verify));
  arb_->SetEventSink(nullptr);
}

}  // namespace
