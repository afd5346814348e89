// The subsystem objects driven by name, as a script client drives them: each member's command
// or query, the conversion of its reply, its failures, and the same members against the
// simulated generators of both models.
#include <cmath>
#include <limits>

#include "late_bound.h"
#include "server_fixture.h"
#include "device_session.h"

namespace {

constexpr WORD G = DISPATCH_PROPERTYGET;
constexpr WORD P = DISPATCH_PROPERTYPUT;
constexpr WORD M = DISPATCH_METHOD;

struct Dialogue {
  const char16_t* object;
  const char16_t* member;
  WORD flags;
  std::vector<CComVariant> args;
  std::string sent;  // the session call, as the scripted session writes it; empty: nothing sent
  std::string reply = {};
  std::string value = {};  // a getter's result as text
};

CComVariant R8(double v) { return CComVariant(v); }
CComVariant I4(LONG v) { return CComVariant(v); }
CComVariant I2(SHORT v) { return CComVariant(v); }
CComVariant Str(const char16_t* s) { return CComVariant(s); }

const std::vector<Dialogue>& Dialogues() {
  static const std::vector<Dialogue> cases = {
      {u"AM", u"STATE", G, {}, "Query :SOURce:AM:STATe? [R8]", "1\n", "1"},
      {u"AM", u"STATE", P, {I4(0)}, "Output :SOURce:AM:STATe OFF"},
      {u"AM", u"Internal_Function", G, {}, "Query :SOURce:AM:INTernal:FUNCtion? [T]", "SIN\n", "SIN"},
      {u"AM", u"Internal_Function", P, {Str(u"SQU")}, "Output :SOURce:AM:INTernal:FUNCtion SQU"},
      {u"AM", u"Source", G, {}, "Query :SOURce:AM:SOURce? [T]", "BOTH\n", "3"},
      {u"AM", u"Source", G, {}, "Query :SOURce:AM:SOURce? [T]", "INTERNAL\n", "1"},
      {u"AM", u"Source", P, {I4(2)}, "Output :SOURce:AM:SOURce EXT"},
      {u"AM", u"Depth", P, {R8(50)}, "Output :SOURce:AM:DEPTh 50."},
      {u"AM", u"DepthMAX", G, {}, "Query :SOURce:AM:DEPTh? MAX [R8]", "120\n", "120"},
      {u"AM", u"Internal_FrequencyMIN", G, {}, "Query :SOURce:AM:INTernal:FREQuency? MIN [R8]", "0.01\n", "0.01"},
      {u"BM", u"NCycles", P, {R8(5)}, "Output :SOURce:BM:NCYCles 5."},
      {u"BM", u"Phase", P, {R8(360)}, "Output :SOURce:BM:PHASe 360."},
      {u"BM", u"Phase", P, {R8(-360)}, "Output :SOURce:BM:PHASe -360."},
      {u"BM", u"Phase", G, {}, "Query :SOURce:BM:Phase? [R8]", "-90\n", "-90"},
      {u"BM", u"PhaseMAX", G, {}, "", "", "360"},
      {u"BM", u"PhaseMIN", G, {}, "", "", "-360"},
      {u"BM", u"STATE", G, {}, "Query :SOURce:BM:STATe? [I4]", "0\n", "0"},
      {u"BM", u"Source", G, {}, "Query :SOURce:BM:SOURce? [T]", "EXT\n", "2"},
      {u"BM", u"Source", P, {I4(1)}, "Output :SOURce:BM:SOURce INT"},
      {u"BM", u"Internal_Rate", P, {R8(0.05)}, "Output :SOURce:BM:INTernal:RATE 5.e-002"},
      {u"BM", u"Internal_RateMIN", G, {}, "Query :SOURce:BM:INTernal:RATE? MIN [R8]", "1\n", "1"},
      {u"Burst", u"Mode", G, {}, "Query :BURSt:MODE? [T]", "GAT\n", "2"},
      {u"Burst", u"Mode", P, {I4(1)}, "Output :BURSt:MODE TRIG"},
      {u"Burst", u"NumberOfCycles", P, {I4(-1)}, "Output :BURSt:NCYCles -1"},
      {u"Burst", u"NumberOfCyclesMAX", G, {}, "Query :BURSt:NCYCles? MAX [R8]", "50000.7\n", "50000"},
      {u"Burst", u"NumberOfCyclesMIN", G, {}, "Query :BURSt:NCYCles? MIN [R8]", "-2.9\n", "-2"},
      {u"Burst", u"Internal_PeriodMIN", G, {}, "Query :BURSt:INTernal:PERiod? MIN [R8]", "1E-06\n", "1E-06"},
      {u"Burst", u"Phase", P, {R8(2.5e-5)}, "Output :BURSt:PHASe 2.5e-005"},
      {u"Burst", u"STATE", G, {}, "Query :BURSt:STATe? [R8]", "1\n", "1"},
      {u"Calibration", u"Value", G, {}, "Query :CALibration:VALue? [R8]", "12\n", "12"},
      {u"Calibration", u"Value", P, {I4(-3)}, "Output :CALibration:VALue -3"},
      {u"Calibration", u"Count", G, {}, "Query :CALibration:COUNt? [R8]", "4\n", "4"},
      {u"Calibration", u"Secure_State", G, {}, "Query :CALibration:SECure:STATe? [T]", "1\n", "1"},
      {u"Calibration", u"Secure", M, {I4(1), Str(u"CODE")}, "Output :CALibration:SECure:STATe ON, CODE"},
      {u"Calibration", u"Secure", M, {I4(0), Str(u"CODE")}, "Output :CALibration:SECure:STATe OFF, CODE"},
      {u"Calibration", u"Secure_Code", P, {Str(u"ABCDEFGHIJKL")}, "Output :CALibration:SECure:CODE ABCDEFGHIJKL"},
      {u"Calibration", u"Setup", P, {I2(-2)}, "Output :CALibration:SETup -2"},
      {u"Calibration", u"String", P, {Str(u"CAL OK")}, "Output CALibration:STRing CAL OK"},
      // A balanced quoted string is one parameter, whatever it holds.
      {u"Calibration", u"String", P, {Str(u"\"CAL; OK\"")}, "Output CALibration:STRing \"CAL; OK\""},
      {u"Calibration", u"String", G, {}, "Query :CALibration:STRing? [T]", "CAL OK\n", "CAL OK"},
      {u"Calibration", u"Calibration", G, {}, "Query :CALibration? [R8]", "1\n", "1"},
      {u"Display", u"STATE", G, {}, "Query :DISPlay:STATe? [T]", "1\n", "1"},
      {u"Display", u"STATE", P, {I4(1)}, "Output :DISPlay:STATe ON"},
      {u"Display", u"Text_Clear", M, {}, "Output :DISPlay:TEXT:CLEar"},
      // The text is one SCPI string: its own quotes are doubled, so a ";" in it splits nothing.
      {u"Display", u"Text", P, {Str(u"SAY \"HI\"")}, "Output :DISPlay:TEXT \"SAY \"\"HI\"\"\""},
      {u"Display", u"Text", P, {Str(u"A\";*RST;\"")}, "Output :DISPlay:TEXT \"A\"\";*RST;\"\"\""},
      {u"Display", u"Text", P, {Str(u"HALF \"QUOTE")}, "Output :DISPlay:TEXT \"HALF \"\"QUOTE\""},
      {u"Display", u"Text", G, {}, "Query :DISPlay:TEXT? [T]", "\"HELLO\"\n", "\"HELLO\""},
      {u"FM", u"Deviation", P, {R8(1000)}, "Output :SOURce:FM:DEViation 1000."},
      {u"FM", u"DeviationMAX", G, {}, "Query :SOURce:FM:DEViation? MAX [R8]", "5E+06\n", "5000000"},
      {u"FM", u"STATE", G, {}, "Query :SOURce:FM:STATe? [T]", "0\n", "0"},
      {u"FM", u"Source", G, {}, "Query :SOURce:FM:SOURce? [T]", "INT\n", "1"},
      {u"FM", u"Internal_Function", P, {Str(u"TRI")}, "Output :SOURce:FM:INTernal:FUNCtion TRI"},
      {u"FSKey", u"STATE", G, {}, "Query :SOURce:FSKey:STATe? [R8]", "0\n", "0"},
      {u"FSKey", u"Source", G, {}, "Query :SOURce:FSKey:SOURce? [T]", "EXT\n", "2"},
      {u"FSKey", u"Internal_Rate", P, {R8(1e10)}, "Output :SOURce:FSKey:INTernal:RATE 1.e+010"},
      {u"FSKey", u"FrequencyMIN", G, {}, "Query :SOURce:FSKey:FREQuency? MIN [R8]", "10\n", "10"},
      {u"Frequency", u"Mode", G, {}, "Query :SOURce:FREQuency:MODE? [T]", "SWE\n", "3"},
      {u"Frequency", u"Mode", G, {}, "Query :SOURce:FREQuency:MODE? [T]", "CW\n", "1"},
      {u"Frequency", u"Mode", P, {I4(2)}, "Output :SOURce:FREQuency:MODE FIXed"},
      {u"Frequency", u"Center", P, {R8(1.5e10)}, "Output :SOURce:FREQuency:CENTer 1.5e+010"},
      {u"Frequency", u"Frequency", P, {R8(1.0 / 3)}, "Output :SOURce:FREQuency 0.3333333333"},
      {u"Frequency", u"SpanMAX", G, {}, "Query :SOURce:FREQuency:SPAN? MAX [R8]", "1E+07\n", "10000000"},
      {u"Frequency", u"StartMIN", G, {}, "Query :SOURce:FREQuency:STARt? MIN [R8]", "0.001\n", "0.001"},
      {u"Marker", u"Frequency", P, {R8(-0.001)}, "Output :MARKer:FREQuency -1.e-003"},
      {u"Marker", u"STATE", G, {}, "Query :MARKer:STATe? [R8]", "1\n", "1"},
      {u"Memory", u"Recall_Auto", P, {I4(1)}, "Output :MEMory:STAT:RECall:AUTO ON"},
      {u"Memory", u"Recall_Auto", G, {}, "Query :MEMory:STATe:RECall:AUTO? [R8]", "0\n", "0"},
      {u"Memory", u"NumberOfStates", G, {}, "Query :MEMory:NSTates? [R8]", "9\n", "9"},
      {u"Memory", u"State_Delete", M, {I2(3)}, "Output :MEMory:STATe:DELete 3"},
      {u"Memory", u"Name", G, {I2(1)}, "Query :MEMory:STATe:NAME? 1 [T]", "\"A\"\n", "\"A\"\n"},
      {u"Memory", u"Name", P, {I2(1), Str(u"SETUP_A")}, "Output :MEMory:STATe:NAME 1, SETUP_A"},
      {u"Memory", u"Name", P, {I2(-2), CComVariant()}, "Output :MEMory:STATe:NAME -2"},
      {u"Memory", u"Name", P, {I2(2), R8(7)}, "Output :MEMory:STATe:NAME 2"},
      {u"Output", u"STATE", G, {}, "Query :OUTPut:STATe? [R8]", "1\n", "1"},
      {u"Output", u"Polarity", P, {I4(2)}, "Output :OUTPut:POLarity INV"},
      {u"Output", u"Polarity", G, {}, "Query :OUTPut:POLarity? [T]", "NORM\n", "1"},
      {u"Output", u"Trigger_Slope", G, {}, "Query :OUTPut:TRIG:SLOPe? [T]", "NEG\n", "2"},
      {u"Output", u"Trigger_State", G, {}, "Query :OUTPut:TRIG:STATe? [T]", "1\n", "1"},
      {u"Output", u"Sync", P, {I4(0)}, "Output :OUTPut:SYNC OFF"},
      {u"Output", u"LoadMAX", G, {}, "Query :OUTPut:LOAD? MAX [R8]", "9.9E+37\n", "9.9E+37"},
      {u"Phase", u"Reference", M, {}, "Output :PHASe:REFerence"},
      {u"Phase", u"Unlock_Error_State", G, {}, "Query :PHASe:UNLock:ERRor:STATe? [R8]", "0\n", "0"},
      {u"Phase", u"AdjustMIN", G, {}, "Query :PHASe:ADJust? MIN [R8]", "-360\n", "-360"},
      {u"Phase", u"Adjust", P, {R8(90)}, "Output :PHASe:ADJust 90."},
      {u"Pulse", u"DutyCycle", P, {I2(25)}, "Output :SOURce:PULSe:DCYCle 25"},
      {u"Pulse", u"DutyCycle", G, {}, "Query :SOURce:PULSe:DCYCle? [R8]", "50\n", "50"},
      {u"Pulse", u"Transition", P, {R8(0.5)}, "Output :SOURce:PULSe:TRANsition 0.5"},
      {u"Pulse", u"TransitionMAX", G, {}, "Query :SOURce:PULSe:TRAN? MAX [R8]", "1\n", "1"},
      {u"Pulse", u"WidthMIN", G, {}, "Query :SOURce:PULSe:WIDTh? MIN [R8]", "2E-08\n", "2E-08"},
      {u"Status", u"Questionable_Condition", G, {}, "Query :STATus:QUEStionable:CONDition? [R8]", "512\n", "512"},
      {u"Status", u"Questionable_Enable", P, {I2(-1)}, "Output :STATus:QUEStionable:ENABle -1"},
      {u"Status", u"Preset", M, {}, "Output *rst;*cls"},
      {u"Sweep", u"Spacing", G, {}, "Query :SOURce:SWEep:SPACing? [T]", "LOG\n", "2"},
      {u"Sweep", u"STATE", G, {}, "Query :SOURce:SWEep:STATe? [I4]", "1\n", "1"},
      {u"Sweep", u"TimeMIN", G, {}, "Query :SOURce:SWEep:TIME? MIN [R8]", "0.001\n", "0.001"},
      {u"System", u"Beeper", M, {}, "Output SYSTem:BEEPer"},
      {u"System", u"Error", G, {}, "Query :SYSTem:ERRor? [T]", "+0,\"No error\"\n", "+0,\"No error\""},
      {u"System", u"Local", M, {}, "Output SYSTem:LOCal"},
      {u"System", u"Remote", M, {}, "Output SYSTem:REMote"},
      {u"System", u"RWLock", M, {}, "Output SYSTem:RWLock"},
      {u"System", u"Beeper_State", P, {I4(1)}, "Output :SYSTem:BEEPer:STATe ON"},
      {u"System", u"Interface", G, {}, "Query :SYSTem:INTerface? [T]", "GPIB\n", "GPIB"},
      {u"System", u"Version", G, {}, "Query :SYSTem:VERSion? [T]", "1993.0\n", "1993.0"},
      {u"Trigger", u"Trigger", M, {}, "Output *TRG"},
      {u"Trigger", u"Source", G, {}, "Query :TRIGger:SOURce? [T]", "BUS\n", "3"},
      {u"Trigger", u"Slope", P, {I4(1)}, "Output :TRIG:SLOPe POS"},
      {u"Trigger", u"DelayMAX", G, {}, "Query :TRIGger:DELay? MAX [R8]", "85\n", "85"},
      {u"Unit", u"Angle", G, {}, "Query :UNIT:ANGle? [T]", "RAD\n", "2"},
      {u"Unit", u"Angle", P, {I4(1)}, "Output :UNIT:ANGle DEG"},
      {u"Voltage", u"Range_Auto", G, {}, "Query :SOURce:VOLTage:RANGe:AUTO? [R8]", "0\n", "1"},
      {u"Voltage", u"Range_Auto", G, {}, "Query :SOURce:VOLTage:RANGe:AUTO? [R8]", "1\n", "2"},
      {u"Voltage", u"Range_Auto", P, {I4(3)}, "Output :SOURce:VOLTage:RANGe:AUTO ONCE"},
      {u"Voltage", u"Unit", G, {}, "Query :SOURce:VOLTage:UNIT? [T]", "VRM\n", "2"},
      {u"Voltage", u"Unit", P, {I4(4)}, "Output :SOURce:VOLTage:UNIT DEF"},
      {u"Voltage", u"Voltage", P, {R8(0)}, "Output :SOURce:VOLTage 0."},
      {u"Voltage", u"VoltageMIN", G, {}, "Query :SOURce:VOLTage? MIN [R8]", "0.05\n", "0.05"},
      {u"Voltage", u"HighMAX", G, {}, "Query :SOURce:VOLTage:HIGH? MAX [R8]", "5\n", "5"},
  };
  return cases;
}

std::string Label(const Dialogue& d) {
  return to_utf8(d.object) + "." + to_utf8(d.member) + (d.flags == P ? " put" : d.flags == G ? " get" : "");
}

class SubsystemTest : public ServerTest {
 protected:
  CComPtr<IDispatch> Root() {
    CComPtr<IDispatch> root;
    root_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&root));
    return root;
  }
};

TEST_F(SubsystemTest, EachMemberSendsItsCommandAndConvertsItsReply) {
  ConnectAs("81470A");
  CComPtr<IDispatch> root = Root();
  for (const Dialogue& d : Dialogues()) {
    if (!d.sent.empty()) script_->Expect({{d.sent, d.reply}});
    CComPtr<IDispatch> object = LateObject(root, d.object);
    ASSERT_TRUE(object) << Label(d);
    LateCall call = Late(object, d.member, d.flags, d.args);
    EXPECT_EQ(call.hr, S_OK) << Label(d) << " " << call.error;
    if (d.flags == G) {
      EXPECT_EQ(call.text, d.value) << Label(d);
    }
    script_->VerifyDone();
  }
}

TEST_F(SubsystemTest, EveryMemberFailsWhenNotConnectedAndSendsNothing) {
  CComPtr<IDispatch> root = Root();
  for (const Dialogue& d : Dialogues()) {
    if (d.sent.empty()) continue;  // the constants ask nothing
    LateCall call = Late(LateObject(root, d.object), d.member, d.flags, d.args);
    EXPECT_EQ(call.hr, E_FAIL) << Label(d);
    EXPECT_EQ(call.error, "No Connection has been established with an instrument!") << Label(d);
    EXPECT_NE(call.help, 0u) << Label(d);
  }
}

TEST_F(SubsystemTest, DefaultMembersAnswerDispatchIdZero) {
  ConnectAs("81470A");
  struct Case {
    const char16_t* object;
    const char16_t* member;
    WORD flags;
    std::string sent;
    std::string reply = {};
  };
  const Case cases[] = {
      {u"Output", u"STATE", G, "Query :OUTPut:STATe? [R8]", "0\n"},
      {u"Trigger", u"Trigger", M, "Output *TRG", ""},
      {u"Voltage", u"Voltage", G, "Query :SOURce:VOLTage? [R8]", "2.5\n"},
  };
  for (const Case& c : cases) {
    CComPtr<IDispatch> object = LateObject(Root(), c.object);
    EXPECT_EQ(DispIdOf(object, c.member), DISPID_VALUE) << to_utf8(c.member);
    script_->Expect({{c.sent, c.reply}});
    DISPPARAMS none{};
    CComVariant result;
    EXPECT_EQ(object->Invoke(DISPID_VALUE, IID_NULL, 0, c.flags, &none, &result, nullptr, nullptr), S_OK);
    script_->VerifyDone();
  }
  EXPECT_EQ(DispIdOf(LateObject(Root(), u"BM"), u"STATE"), 410);
  EXPECT_EQ(DispIdOf(LateObject(Root(), u"Frequency"), u"SpanMAX"), 413);
}

struct Failure {
  const char16_t* object;
  const char16_t* member;
  WORD flags;
  std::vector<CComVariant> args;
  std::vector<Step> steps;
  HRESULT hr;
  std::string message;
  DWORD help;
};

TEST_F(SubsystemTest, FailuresReportTheMembersMessageHelpAndResult) {
  ConnectAs("81470A");
  const HRESULT kSession = static_cast<HRESULT>(0x80040011);
  const std::string range = "Parameter is out of range.";
  const std::vector<Failure> cases = {
      {u"AM", u"Source", G, {}, {{"Query :SOURce:AM:SOURce? [T]", "NONE\n"}}, E_FAIL,
       "An error has occurred trying to get the instruments AM Source.", 1703},
      {u"AM", u"Source", P, {I4(4)}, {}, E_FAIL, "An error has occurred trying to set the instruments AM Source.", 1703},
      {u"AM", u"STATE", P, {I4(2)}, {}, E_FAIL, "Unable to put State.", 1701},
      {u"AM", u"STATE", G, {}, {{"Query :SOURce:AM:STATe? [R8]", "0.5\n"}}, E_FAIL, "Unable to get state.", 1701},
      {u"BM", u"Phase", P, {R8(-360.5)}, {}, E_INVALIDARG, range, 407},
      {u"BM", u"Phase", P, {R8(std::nan(""))}, {}, E_INVALIDARG, range, 407},
      {u"BM", u"Source", P, {I4(3)}, {}, DISP_E_EXCEPTION, "An error has occurred trying to set the instruments BM Source.", 410},
      {u"BM", u"Source", P, {I4(2)}, {{"Output :SOURce:BM:SOURce EXT", "", kSession}}, kSession,
       "An error has occurred trying to set the instruments BM Source.", 410},
      {u"BM", u"NCycles", P, {R8(3)}, {{"Output :SOURce:BM:NCYCles 3.", "", kSession}}, kSession, range, 404},
      {u"BM", u"Internal_RateMIN", G, {}, {{"Query :SOURce:BM:INTernal:RATE? MIN [R8]", "", E_FAIL}}, E_FAIL,
       "An error has occurred trying to get the BM Internal rate.", 403},
      {u"BM", u"STATE", G, {}, {{"Query :SOURce:BM:STATe? [I4]", "2\n"}}, E_FAIL, "Unable to get state.", 411},
      {u"Calibration", u"Value", P, {I4(1)}, {{"Output :CALibration:VALue 1", "", kSession}}, kSession,
       "An error has occurred trying to set the calibration value.", 2101},
      {u"Calibration", u"Secure_Code", P, {Str(u"ABCDEFGHIJKLM")}, {}, E_FAIL,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"Secure_Code", P, {Str(u"AB\nC")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"Secure", M, {I4(1), Str(u"X;*RST\r")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"Secure", M, {I4(2), Str(u"X")}, {}, E_FAIL,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"String", P, {Str(u"0123456789012345678901234567890123456789X")}, {}, E_FAIL,
       "An error has occurred trying to set the Calibration string.", 2106},
      {u"Calibration", u"String", P, {Str(u"OK\n*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration string.", 2106},
      {u"Display", u"Text", P, {Str(u"LINE\nTWO")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the display text.", 1903},
      {u"Display", u"STATE", G, {}, {{"Query :DISPlay:STATe? [T]", "ON\n"}}, E_FAIL, "Unable to get state.", 1901},
      {u"Memory", u"Name", P, {I2(1), Str(u"A\tB")}, {}, E_INVALIDARG, "An error has occurred trying to set a Memory Name.", 602},
      // A ";" outside quotes or a quote left open would put a second command behind the first.
      {u"Data", u"Copy", M, {Str(u"W;:DATA:DELete:ALL")}, {}, E_INVALIDARG,
       "An error has occurred trying to Copy the waveform from Volatile memory to the Destination name.", 2002},
      {u"Data", u"Delete", M, {Str(u"W\";*RST")}, {}, E_INVALIDARG,
       "An error has occurred attempting to delete waveform(s).", 2004},
      {u"Data", u"Attribute_Average", G, {Str(u"W;*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to get the Data Attribute Average.", 2005},
      {u"Calibration", u"Secure", M, {I4(0), Str(u"X;*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"Secure_Code", P, {Str(u"'AB")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration Secure State.", 2103},
      {u"Calibration", u"String", P, {Str(u"\"OK\";*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration string.", 2106},
      {u"Calibration", u"String", P, {Str(u"\"OPEN")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Calibration string.", 2106},
      {u"Memory", u"Name", P, {I2(1), Str(u"N;*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set a Memory Name.", 602},
      {u"Function", u"Shape", P, {Str(u"SIN;*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the Function Shape.", 1401},
      {u"Function", u"User", P, {Str(u"U'")}, {}, E_INVALIDARG, "An error has occurred trying to set the Function User.",
       1402},
      {u"AM", u"Internal_Function", P, {Str(u"SIN;*RST")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the instruments AM internal function.", 1702},
      {u"FM", u"Internal_Function", P, {Str(u"SQU;:OUTPut ON")}, {}, E_INVALIDARG,
       "An error has occurred trying to set the FM Internal Function.", 1607},
      {u"Output", u"Polarity", G, {}, {{"Query :OUTPut:POLarity? [T]", "NOR\n"}}, E_FAIL,
       "An error occurred trying to get the Output Polarity.", 706},
      {u"Trigger", u"Source", G, {}, {{"Query :TRIGger:SOURce? [T]", "imm\n"}}, E_FAIL,
       "An error has occurred trying to get the Trigger Source.", 901},
      {u"Frequency", u"Mode", G, {}, {{"Query :SOURce:FREQuency:MODE? [T]", "cw\n"}}, E_FAIL,
       "An error has occurred trying to get the Max Frequency Mode.", 11},
  };
  for (const Failure& f : cases) {
    script_->Expect(f.steps);
    LateCall call = Late(LateObject(Root(), f.object), f.member, f.flags, f.args);
    const std::string label = to_utf8(f.object) + "." + to_utf8(f.member);
    EXPECT_EQ(call.hr, f.hr) << label;
    EXPECT_EQ(call.error, f.message) << label;
    EXPECT_EQ(call.help, f.help) << label;
    script_->VerifyDone();
  }
}

// An integer member keeps its reply only when the member's width holds it.
TEST_F(SubsystemTest, IntegerRepliesOutsideTheMembersRangeFail) {
  ConnectAs("81470A");
  CComPtr<IVlr81470Burst> burst = Object(&IVlr81470Server::get_Burst);
  CComPtr<IVlr81470Function> function = Object(&IVlr81470Server::get_Function);
  const std::string cycles = "An error has occurred trying to get the Burst Number of Cycles.";
  const std::string duty = "An error occurred trying to get the square duty cycle.";
  struct Case {
    const char* what;
    bool wide;  // the LONG member, else the SHORT one
    Step step;
    HRESULT hr;
    LONG value;  // after the call; 77 is the value it held before
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"the instrument's no-value", true, {"Query :BURSt:NCYCles? [R8]", "9.9E+37\n"}, E_FAIL, 77},
      {"just below the range", true, {"Query :BURSt:NCYCles? [R8]", "-2147483649\n"}, E_FAIL, 77},
      {"the top, truncated", true, {"Query :BURSt:NCYCles? [R8]", "2147483647.9\n"}, S_OK, 2147483647},
      {"not a number", true, {"Query :BURSt:NCYCles? [R8]", "", S_OK, std::nan("")}, E_FAIL, 77},
      {"infinity", true, {"Query :BURSt:NCYCles? [R8]", "", S_OK, -inf}, E_FAIL, 77},
      {"above a short", false, {"Query :SOURce:PULSe:DCYCle? [R8]", "32768\n"}, E_FAIL, 77},
      {"the bottom of a short", false, {"Query :SOURce:PULSe:DCYCle? [R8]", "-32768\n"}, S_OK, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_->Expect({c.step});
    LONG wide = 77;
    SHORT narrow = 77;
    EXPECT_EQ(c.wide ? burst->get_NumberOfCycles(&wide) : function->get_Square_DutyCycle(&narrow), c.hr);
    EXPECT_EQ(c.wide ? wide : narrow, c.value);
    if (FAILED(c.hr)) {
      EXPECT_EQ(TakeError().description, c.wide ? cycles : duty);
    }
    script_->VerifyDone();
  }
}

// A keyword reply that matches nothing: some members clear their result, the others keep it.
TEST_F(SubsystemTest, UnmatchedKeywordRepliesClearOnlyWhereTheMemberSaysSo) {
  ConnectAs("81470A");
  CComPtr<IVlr81470Voltage> voltage = Object(&IVlr81470Server::get_Voltage);
  CComPtr<IVlr81470FSKey> fsk = Object(&IVlr81470Server::get_FSKey);
  CComPtr<IVlr81470FM> fm = Object(&IVlr81470Server::get_FM);
  CComPtr<IVlr81470Frequency> frequency = Object(&IVlr81470Server::get_Frequency);
  script_->Expect({{"Query :SOURce:VOLTage:UNIT? [T]", "WATT\n"},
                   {"Query :SOURce:FSKey:SOURce? [T]", "NONE\n"},
                   {"Query :SOURce:FM:SOURce? [T]", "NONE\n"},
                   {"Query :SOURce:FREQuency:MODE? [T]", "list\n"}});
  VOLTAGEUNIT unit = Vlr81470_VoltageUnit_DBM;
  Source fskSource = Vlr81470_Source_EXTernal, fmSource = Vlr81470_Source_EXTernal;
  FREQUENCYMODE mode = Vlr81470_FreqMode_LIST;
  EXPECT_EQ(voltage->get_Unit(&unit), E_FAIL);
  EXPECT_EQ(fsk->get_Source(&fskSource), E_FAIL);
  EXPECT_EQ(fm->get_Source(&fmSource), E_FAIL);
  EXPECT_EQ(frequency->get_Mode(&mode), E_FAIL);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(fskSource, 0);
  EXPECT_EQ(fmSource, Vlr81470_Source_EXTernal);
  EXPECT_EQ(mode, 0);
  // The null pointer is refused before anything is asked.
  EXPECT_EQ(voltage->get_Unit(nullptr), E_POINTER);
  script_->VerifyDone();
  EXPECT_EQ(voltage->get_Range_Auto(nullptr), E_POINTER);
}

TEST_F(SubsystemTest, MemoryValidIsTrueOnlyForExactlyOne) {
  ConnectAs("81470A");
  CComPtr<IVlr81470Memory> memory = Object(&IVlr81470Server::get_Memory);
  const struct {
    std::string reply;
    VARIANT_BOOL valid;
  } cases[] = {{"1\n", VARIANT_TRUE}, {"0\n", VARIANT_FALSE}, {"1.5\n", VARIANT_FALSE}, {"-1\n", VARIANT_FALSE}};
  for (const auto& c : cases) {
    script_->Expect({{"Query :MEMory:STATe:VALid? 4 [R8]", c.reply}});
    VARIANT_BOOL valid = 7;
    EXPECT_EQ(memory->get_Valid(4, &valid), S_OK);
    EXPECT_EQ(valid, c.valid) << c.reply;
  }
}

// The same members against the simulated generators, which keep what they are sent.
class SimulatedSubsystemTest : public ServerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void Adopt() {
    sim_ = CDeviceSession::Make(GetParam(), &device_);
    ASSERT_EQ(root_->put_IO(sim_), S_OK);
    ASSERT_EQ(server_->Identify(), S_FALSE);
    script_ = nullptr;
    root_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&root_dispatch_));
  }
  CComPtr<IVlrIOSession> sim_;
  CDeviceSession* device_ = nullptr;
  CComPtr<IDispatch> root_dispatch_;
};

TEST_P(SimulatedSubsystemTest, WhatIsPutIsReadBack) {
  Adopt();
  struct Case {
    const char16_t* object;
    const char16_t* member;
    CComVariant value;
    std::string read;
  };
  const Case cases[] = {
      {u"AM", u"Depth", R8(40), "40"},
      {u"AM", u"Source", I4(2), "2"},
      {u"AM", u"STATE", I4(1), "1"},
      {u"Frequency", u"Frequency", R8(1234.5), "1234.5"},
      {u"Frequency", u"Mode", I4(3), "3"},
      {u"Voltage", u"Unit", I4(2), "2"},
      {u"Voltage", u"Offset", R8(-0.25), "-0.25"},
      {u"Output", u"Polarity", I4(2), "2"},
      {u"Output", u"STATE", I4(1), "1"},
      {u"Trigger", u"Source", I4(3), "3"},
      {u"Sweep", u"Spacing", I4(2), "2"},
      {u"Sweep", u"STATE", I4(1), "1"},
      {u"Burst", u"Mode", I4(2), "2"},
      {u"FSKey", u"Source", I4(2), "2"},
      {u"Unit", u"Angle", I4(2), "2"},
      {u"Pulse", u"DutyCycle", I2(30), "30"},
  };
  for (const Case& c : cases) {
    CComPtr<IDispatch> object = LateObject(root_dispatch_, c.object);
    const std::string label = GetParam() + std::string(" ") + to_utf8(c.object) + "." + to_utf8(c.member);
    LateCall put = Late(object, c.member, P, {c.value});
    EXPECT_EQ(put.hr, S_OK) << label << " " << put.error;
    LateCall get = Late(object, c.member, G);
    EXPECT_EQ(get.hr, S_OK) << label << " " << get.error;
    EXPECT_EQ(get.text, c.read) << label;
  }
  LateCall error = Late(LateObject(root_dispatch_, u"System"), u"Error", G);
  EXPECT_EQ(error.text.rfind("+0", 0), 0u) << error.text;
}

TEST_P(SimulatedSubsystemTest, LimitsComeFromTheInstrument) {
  Adopt();
  CComPtr<IVlr81470Frequency> frequency = Object(&IVlr81470Server::get_Frequency);
  DOUBLE min = -1, max = -1, now = -1;
  ASSERT_EQ(frequency->get_FrequencyMIN(&min), S_OK);
  ASSERT_EQ(frequency->get_FrequencyMAX(&max), S_OK);
  EXPECT_LT(min, max);
  // A value the instrument clamps or refuses is never read back beyond its limits.
  EXPECT_EQ(frequency->put_Frequency(max), S_OK);
  ASSERT_EQ(frequency->get_Frequency(&now), S_OK);
  EXPECT_EQ(now, max);
}

TEST_P(SimulatedSubsystemTest, TheCalibrationCodeIsNeverInAnErrorDescription) {
  Adopt();
  CComPtr<IVlr81470Calibration> calibration = Object(&IVlr81470Server::get_Calibration);
  EXPECT_EQ(calibration->Secure(Vlr81470_State_OFF, CComBSTR(u"VLR8147X")), S_OK);
  STATE secured = Vlr81470_State_ON;
  EXPECT_EQ(calibration->get_Secure_State(&secured), S_OK);
  EXPECT_EQ(secured, Vlr81470_State_OFF);
  // The session's own description of a failed write quotes the command, code and all.
  device_->failAfter = 0;
  EXPECT_EQ(calibration->Secure(Vlr81470_State_ON, CComBSTR(u"SECRET01")), E_FAIL);
  ReportedError secure = TakeError();
  EXPECT_EQ(calibration->put_Secure_Code(CComBSTR(u"SECRET02")), E_FAIL);
  ReportedError code = TakeError();
  EXPECT_EQ(secure.description, "An error has occurred trying to set the Calibration Secure State.");
  EXPECT_EQ(code.description, secure.description);
  // Other members join the session's description as usual.
  CComPtr<IVlr81470Display> display = Object(&IVlr81470Server::get_Display);
  EXPECT_EQ(display->put_Text(CComBSTR(u"HELLO")), E_FAIL);
  EXPECT_NE(TakeError().description.find("HELLO"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothModels, SimulatedSubsystemTest, ::testing::Values("81430A", "81470A"));

}  // namespace
