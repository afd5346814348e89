// Every member of the server's interfaces as one table: its dispatch id and help context as the
// type library gives them, and the message, way of reporting and help context of its failure, each
// member made to fail as a client would meet it (its one session call failing, its arguments
// refused, or called before any session). The texts are the server's US English messages.
#include <map>
#include <string>
#include <vector>

#include "Vlr81470Server_disp.h"
#include "late_bound.h"
#include "resource_us.h"
#include "server_fixture.h"

namespace {

constexpr WORD G = DISPATCH_PROPERTYGET;
constexpr WORD P = DISPATCH_PROPERTYPUT;
constexpr WORD M = DISPATCH_METHOD;

// How the failure names the lower layer: R the member's message alone, X joined with the pending
// description.
enum Way { R, X };

enum Provoke {
  kSessionFails,      // the last of the steps is a session call that fails
  kRefused,           // the arguments are refused; nothing is sent
  kBeforeAnySession,  // called on a root that never had a session
  kNever,             // no failure a client can bring about
};

// A status of the session's own, so that a member passing it on can be told from one reporting E_FAIL.
const HRESULT kSession = static_cast<HRESULT>(0x80040011);
const std::u16string kSessionText = u"Session lost.";
// What a refused call finds pending: an X member joins it, an R member drops it.
const std::u16string kPendingText = u"Pending.";

// "Not given": the member has no failure, so its table names no help context.
constexpr DWORD kNoHelp = 0xFFFFFFFF;

Step Fails(std::string call) { return Step{std::move(call), "", kSession, {}, kSessionText}; }

CComVariant R8(double v) { return CComVariant(v); }
CComVariant I4(LONG v) { return CComVariant(v); }
CComVariant I2(SHORT v) { return CComVariant(v); }
CComVariant Str(const char16_t* s) { return CComVariant(s); }

// An out-argument for a method that hands back through its parameters.
template <class T>
CComVariant Out(VARTYPE vt, T* where) {
  CComVariant v;
  v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  v.byref = where;
  return v;
}

CComVariant Vector(VARTYPE vt, int count) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  CComVariant v;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  return v;
}

struct MemberRow {
  const char16_t* object;  // the root's property that hands the object out; nullptr: the root
  const char16_t* member;
  WORD flags;
  DISPID id;
  LONG message;  // 0: none
  Way way;
  DWORD help;
  std::vector<CComVariant> args;
  std::vector<Step> steps;
  Provoke how = kSessionFails;
  HRESULT hr = E_FAIL;
  bool dropsIdentification = false;  // the row leaves the root to be identified again
};

const std::map<LONG, std::string>& Messages() {
  static const std::map<LONG, std::string> texts = {
      {202, "Connection could not be established with the instrument!"},
      {203, "Unknown or bad connection name.  Also, there could be a problem with the instrument or interface."},
      {204, "Objects have not been initialized properly."},
      {205, "No Connection has been established with an instrument!"},
      {207, "An error has occurred trying to get the EventStatusEnabled Value."},
      {208, "An error has occurred trying to set the Event Status Enable register."},
      {209, "An error has occurred trying to get the Event Status Register Value."},
      {210, "An error has occurred trying to get the IDN String."},
      {211, "An error has occurred trying to get the OPC Value.."},
      {212, "An error has occurred trying to set the OPC Value."},
      {213, "An error has occurred trying to get the PSC Value.."},
      {214, "An error has occurred trying to set the PSC Value.."},
      {215, "An error occurred trying to reset the instrument."},
      {216, "An error occurred trying to Clear the instruments status."},
      {217, "Error occurred saving instrument state."},
      {218, "Error occurred recalling instrument state."},
      {219, "An error has occurred trying to get the SRE Value.."},
      {220, "An Error has occurred trying to set the SRE Value."},
      {221, "An error has occurred trying to get the Status Byte.."},
      {222, "An error occurred trying to trigger the device."},
      {223, "An error occurred trying to Self test!"},
      {225, "Unable to get state."},
      {226, "Unable to put State."},
      {227, "An error has occurred trying to get the instruments AM internal function."},
      {228, "An error has occurred trying to set the instruments AM internal function."},
      {229, "An error has occurred trying to get the instruments AM Source."},
      {230, "An error has occurred trying to set the instruments AM Source."},
      {231, "An error has occurred trying to get the instruments AM Depth."},
      {232, "An error has occurred trying to set the instruments AM Depth."},
      {233, "An error has occurred trying to get the instruments AM Depth Maximum."},
      {234, "An error has occurred trying to get the instruments AM Depth Minimum."},
      {235, "An error has occurred trying to set the instruments AM Internal frequency."},
      {236, "An error has occurred trying to get the instruments AM Internal frequency."},
      {237, "An error has occurred trying to get the instruments AM Internal frequency Maximum."},
      {238, "An error has occurred trying to get the instruments AM Internal frequency Minimum."},
      {239, "An Error has occurred trying to apply the Sinusoid waveform."},
      {240, "An Error has occurred trying to apply the Square waveform."},
      {241, "An Error has occurred trying to apply the Triangle waveform."},
      {242, "An Error has occurred trying to apply the Ramp waveform."},
      {243, "An Error has occurred trying to apply the Noise waveform."},
      {244, "An Error has occurred trying to apply the DC waveform."},
      {245, "An Error has occurred trying to apply the User waveform."},
      {246, "An error has occurred trying to get the instruments waveform data."},
      {247, "Parameter is out of range."},
      {248, "An error has occurred trying to set the BM NCYCles."},
      {249, "An error has occurred trying to get the BM NCYCles."},
      {250, "An error has occurred trying to get the BM NCYCles Max."},
      {251, "An error has occurred trying to get the BM NCYCles Min."},
      {252, "An error has occurred trying to set the BM Phase."},
      {253, "An error has occurred trying to get the BM Phase."},
      {254, "An error has occurred trying to set the instruments BM Source."},
      {255, "An error has occurred trying to get the instruments BM Source."},
      {256, "An error has occurred trying to set the BM Internal rate."},
      {257, "An error has occurred trying to get the BM Internal rate."},
      {258, "An error has occurred trying to get the BM Internal rate Max."},
      {260, "An error has occurred trying to get the calibration value."},
      {261, "An error has occurred trying to set the calibration value."},
      {262, "An error has occurred trying to get the Calibration count."},
      {263, "An error has occurred trying to get the Calibration Secure State."},
      {264, "An error has occurred trying to set the Calibration Secure State."},
      {265, "An error has occurred trying to get the Calibration setup value."},
      {266, "An error has occurred trying to set the Calibration setup value."},
      {267, "An error has occurred trying to set the Calibration string."},
      {268, "An error has occurred trying to get the Calibration string."},
      {269, "An error occurred trying to get data catalog."},
      {270, "An error has occurred trying to Copy the waveform from Volatile memory to the Destination name."},
      {271, "An error has occurred attempting to delete waveform(s)."},
      {272, "An error has occurred sending waveform data."},
      {273, "An error has occurred trying to get the Data Attribute Average."},
      {274, "An error has occurred trying to get the Data Attribute Crest Factor."},
      {275, "An error has occurred trying to get the Data Attribute Points."},
      {276, "An error has occurred trying to get the Data Attribute Peak To Peak."},
      {277, "An error has occurred trying to get the data's Non Volatile Catalog."},
      {278, "An error has occurred trying to get the data Non-Volatile Free value."},
      {279, "An error has occurred sending the DAC waveform Data."},
      {280, "An error has occurred trying to clear the display text."},
      {281, "An error has occurred trying to get the display text."},
      {282, "An error has occurred trying to set the display text."},
      {283, "An error has occurred trying to set the FM Deviation."},
      {284, "An error has occurred trying to get the FM Deviation."},
      {285, "An error has occurred trying to get the Max FM Deviation."},
      {286, "An error has occurred trying to get the Min FM Deviation."},
      {287, "An error has occurred trying to set the FM Internal Frequency."},
      {288, "An error has occurred trying to get the FM Internal Frequency."},
      {289, "An error has occurred trying to get theMax  FM Internal Frequency."},
      {290, "An error has occurred trying to get the Min FM Internal Frequency."},
      {291, "An error has occurred trying to get the FM Internal Function."},
      {292, "An error has occurred trying to set the FM Internal Function."},
      {293, "An error has occurred trying to get the format byte order."},
      {294, "An error has occurred trying to set the format byte order."},
      {295, "An error has occurred trying to set the Frequency Start value."},
      {296, "An error has occurred trying to get the Frequency Start value."},
      {297, "An error has occurred trying to get the Max Frequency Start value."},
      {298, "An error has occurred trying to get the Min Frequency Start value."},
      {299, "An error has occurred trying to set the Frequency Stop value."},
      {300, "An error has occurred trying to get the Frequency Stop value."},
      {301, "An error has occurred trying to get the Max Frequency Stop value."},
      {302, "An error has occurred trying to get the Min Frequency Stop value."},
      {303, "An error has occurred trying to get the Frequency Center value."},
      {304, "An error has occurred trying to set the Frequency Center value."},
      {305, "An error has occurred trying to get the Frequency Span value."},
      {306, "An error has occurred trying to set the Frequency Span value."},
      {307, "An error has occurred trying to set the Frequency  value."},
      {308, "An error has occurred trying to get the Frequency  value."},
      {309, "An error has occurred trying to get the Max Frequency value."},
      {310, "An error has occurred trying to get the Min Frequency value."},
      {311, "An error has occurred trying to get the Max Frequency Mode."},
      {313, "An error has occurred trying to set the FSKey Frequency."},
      {314, "An error has occurred trying to get the FSKey Frequency."},
      {315, "An error has occurred trying to get the Max FSKey Frequency."},
      {316, "An error has occurred trying to get the Min FSKey Frequency."},
      {317, "An error has occurred trying to set the FSKey Internal Rate."},
      {318, "An error has occurred trying to get the FSKey Internal Rate."},
      {319, "An error has occurred trying to get the Max FSKey Internal Rate."},
      {320, "An error has occurred trying to get the Min FSKey Internal Rate."},
      {321, "An error has occurred trying to get the FSKey Source."},
      {322, "An error has occurred trying to set the FSKey Source."},
      {323, "An error has occurred trying to get the FSKey State."},
      {324, "An error has occurred trying to set the FSKey State."},
      {325, "An error has occurred trying to get the Function Shape."},
      {326, "An error has occurred trying to set the Function Shape."},
      {327, "An error has occurred trying to get the Function User."},
      {328, "An error has occurred trying to set the Function User."},
      {329, "An error has occurred trying to delete the specified location."},
      {330, "An error has occurred trying to set the Output load."},
      {331, "An error has occurred trying to get the Output load."},
      {332, "An error has occurred trying to get the Max Output load."},
      {333, "An error has occurred trying to get the Min Output load."},
      {334, "An error has occurred trying to get the Output Sync."},
      {335, "An error has occurred trying to set the Output Sync."},
      {336, "An error has occurred trying to set the Pulse Duty Cycle."},
      {337, "An error has occurred trying to get the Pulse Duty Cycle."},
      {338, "An error has occurred trying to get the Max Pulse Duty Cycle."},
      {339, "An error has occurred trying to get the Min Pulse Duty Cycle."},
      {340, "An error has occurred trying to get the Sweep Spacing."},
      {341, "An error has occurred trying to set the Sweep Spacing."},
      {342, "An error has occurred trying to set the Sweep Time."},
      {343, "An error has occurred trying to get the Sweep Time."},
      {344, "An error has occurred trying to get the Max Sweep Time."},
      {345, "An error has occurred trying to get the Min Sweep Time."},
      {346, "An error has occurred trying to set the Sweep State."},
      {347, "An error has occurred trying to get the Sweep State."},
      {348, "An error has occurred trying to beep the instrument.."},
      {349, "An error has occurred trying to get the System Error message."},
      {350, "An error has occurred trying to get the System Version."},
      {351, "An error has occurred trying to put the instrument into local mode."},
      {352, "An error has occurred trying to put the instrument into remote mode."},
      {353, "An error has occurred trying to put the instrument into RWLock mode."},
      {354, "An error has occurred trying to set the Trigger Source."},
      {355, "An error has occurred trying to get the Trigger Source."},
      {356, "An error has occurred trying to set the Voltage."},
      {357, "An error has occurred trying to get the Voltage."},
      {358, "An error has occurred trying to get the Max Voltage."},
      {359, "An error has occurred trying to get the Min Voltage."},
      {360, "An error has occurred trying to set the Voltage Offset."},
      {361, "An error has occurred trying to get the Voltage Offset."},
      {362, "An error has occurred trying to get the Max Voltage Offset."},
      {363, "An error has occurred trying to get the Min Voltage Offset."},
      {364, "An error has occurred trying to set the Voltage unit."},
      {365, "An error has occurred trying to get the Voltage Unit."},
      {366, "An error has occurred trying to get the Learn String."},
      {367, "The specified file cannot be openned."},
      {368, "The 81430A does not support this method or property."},
      {369, "An error has occurred trying to get the screen image."},
      {370, "An error has occurred trying to set the Burst Phase."},
      {371, "An error has occurred trying to get the Burst Phase."},
      {372, "An error has occurred trying to get the Max Burst Phase."},
      {373, "An error has occurred trying to get the Min Burst Phase."},
      {374, "An error has occurred trying to set the Burst Internal Rate."},
      {375, "An error has occurred trying to get the Burst Internal Rate."},
      {376, "An error has occurred trying to get the Max Burst Internal Rate."},
      {377, "An error has occurred trying to get the Min Burst Internal Rate."},
      {378, "An error has occurred trying to set the Burst Number of Cycles."},
      {379, "An error has occurred trying to get the Burst Number of Cycles."},
      {380, "An error has occurred trying to get the Max Burst Number of Cycles."},
      {381, "An error has occurred trying to get the Min Burst Number of Cycles."},
      {382, "An error has occurred trying to set the Burst Mode."},
      {383, "An error has occurred trying to get the Burst Mode."},
      {384, "An error occurred trying to set the FM Source."},
      {385, "An error occurred trying to get the FM Source."},
      {386, "An error occurred trying to get the square duty cycle."},
      {387, "An error occurred trying to set the square duty cycle."},
      {388, "An error occurred trying to get the Max square duty cycle."},
      {389, "An error occurred trying to get the Min square duty cycle."},
      {390, "An error occurred trying to get the Ramp Symmetry."},
      {391, "An error occurred trying to set the Ramp Symmetry."},
      {392, "An error occurred trying to get the Max Ramp Symmetry."},
      {393, "An error occurred trying to get the Min Ramp Symmetry."},
      {394, "An error occurred trying to get the Marker State."},
      {395, "An error occurred trying to set the Marker State."},
      {396, "An error occurred trying to set the Marker Frequency."},
      {397, "An error occurred trying to get the Marker Frequency."},
      {398, "An error occurred trying to get the Max Marker Frequency."},
      {399, "An error occurred trying to get the Min Marker Frequency."},
      {400, "An error occurred trying to get the Output Trigger Slope."},
      {401, "An error occurred trying to set the Output Trigger Slope."},
      {402, "An error occurred trying to get the Output Trigger State"},
      {403, "An error occurred trying to set the Output Trigger State"},
      {404, "An error occurred trying to get the Output State"},
      {405, "An error occurred trying to set the Output State"},
      {406, "An error occurred trying to get the Output Polarity."},
      {407, "An error occurred trygin to set the Output Polarity."},
      {408, "An error occurred trying to set the Pulse Period."},
      {409, "An error occurred trying to get the Pulse Period."},
      {410, "An error occurred trying to get the Max Pulse Period."},
      {411, "An error occurred trying to get the Min Pulse Period."},
      {412, "An error occurred trying to set the Pulse Width."},
      {413, "An error occurred trying to get the Pulse Width."},
      {414, "An error occurred trying to get the Max Pulse Width."},
      {415, "An error occurred trying to get the Min Pulse Width."},
      {416, "An error occurred trying to set the Pulse Tranistion."},
      {417, "An error occurred trying to get the Pulse Tranistion."},
      {418, "An error occurred trying to get the Max Pulse Tranistion."},
      {419, "An error occurred trying to get the Min Pulse Tranistion."},
      {420, "An error occurred trying to set the Trigger Delay."},
      {421, "An error occurred trying to get the Trigger Delay."},
      {422, "An error occurred trying to get the Max Trigger Delay."},
      {423, "An error occurred trying to get the Min Trigger Delay."},
      {424, "An error occurred trying to get the Unit Angle."},
      {425, "An error occurred trying to set the Unit Angle."},
      {426, "An error occurred trying to set the Voltage Range Auto."},
      {427, "An error occurred trying to get the Voltage Range Auto."},
      {428, "An error occurred trying to set the Voltage Low."},
      {429, "An error occurred trying to get the Voltage Low."},
      {430, "An error occurred trying to get the Max Voltage Low."},
      {431, "An error occurred trying to get the Min Voltage Low."},
      {432, "An error occurred trying to set the Voltage High."},
      {433, "An error occurred trying to get the Voltage High."},
      {434, "An error occurred trying to get the Max Voltage High."},
      {435, "An error occurred trying to get the Min Voltage high."},
      {437, "An error occurred triggering the instrument."},
      {438, "An error occurred trying to set the Trigger Slope."},
      {439, "An error occurred trying to get the Trigger Slope."},
      {440, "An error occurred trying to set the Memory Recall Auto state."},
      {441, "An error occurred trying to get the Memory Recall Auto state."},
      {442, "An error has occurred trying to set a Memory Name."},
      {443, "An error has occurred trying to get a Memory Name."},
      {444, "An error has occurred trying to check a valid memory location."},
      {445, "An error has occurred trying to get number of storage locations."},
      {446, "An error has occurred trying to set the System Beeper State."},
      {447, "An error has occurred trying to get the System Beeper State."},
      {448, "An error has occurred trying to get the System Interface."},
      {449, "An error has occurred trying to get the Status Questionable Condition."},
      {450, "An error has occurred trying to get the Status Questionable Event."},
      {451, "An error has occurred trying to get the Status Questionable Enable."},
      {452, "An error has occurred trying to set the Status Questionable Enable."},
      {453, "An error has occurred trying to Preset the instrument."},
      {454, "An error has occurred trying to set the Phase Adjust angle."},
      {455, "An error has occurred trying to get the Phase Adjust angle."},
      {456, "An error has occurred trying to get the Max Phase Adjust angle."},
      {457, "An error has occurred trying to get the Min Phase Adjust angle."},
      {458, "An error has occurred trying to get the Phase Unlock Error State."},
      {459, "An error has occurred trying to set the Phase Unlock Error State."},
      {460, "An Error has occurred trying to apply the Pulse waveform."},
      {461, "An Error has occurred trying to run a Calibration."},
  };
  return texts;
}

const std::vector<MemberRow>& Rows() {
  // Where the methods that answer through their parameters would write.
  static BSTR learned = nullptr, shape = nullptr;
  static DOUBLE frequency = 0, amplitude = 0, offset = 0;
  static const std::u16string missing = from_utf8(::testing::TempDir()) + u"vlr-no-such-folder/setup.wfg";
  const char16_t* kMissingFile = missing.c_str();
  static const std::vector<MemberRow> rows = {
      // The root: its reports carry help context 0.
      {nullptr, u"Close", M, 300, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Connect", M, 301, 202, R, 0, {Str(u"GPIB0::1::INSTR"), Str(u"none")}, {}, kRefused, CO_E_CLASSSTRING, true},
      {nullptr, u"ConnectionName", G, 302, 0, R, 0, {}, {}, kNever},
      {nullptr, u"AM", G, 303, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Apply", G, 304, 0, R, 0, {}, {}, kNever},
      {nullptr, u"BM", G, 305, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Burst", G, 326, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Calibration", G, 306, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Data", G, 307, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Display", G, 308, 0, R, 0, {}, {}, kNever},
      {nullptr, u"FM", G, 309, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Format", G, 310, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Frequency", G, 311, 0, R, 0, {}, {}, kNever},
      {nullptr, u"FSKey", G, 312, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Function", G, 313, 0, R, 0, {}, {}, kNever},
      {nullptr, u"GetScreenImage", M, 327, 368, R, 0, {}, {Fails("Query diag:peek:byte? 4194311 [R8]")}, kSessionFails, kSession},
      {nullptr, u"IEEE488", G, 314, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Marker", G, 325, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Memory", G, 315, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Output", G, 316, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Phase", G, 330, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Pulse", G, 317, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Setup", G, 324, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Status", G, 329, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Sweep", G, 318, 0, R, 0, {}, {}, kNever},
      {nullptr, u"System", G, 319, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Trigger", G, 320, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Unit", G, 328, 0, R, 0, {}, {}, kNever},
      {nullptr, u"Voltage", G, 321, 0, R, 0, {}, {}, kNever},
      {nullptr, u"IO", G, 322, 204, R, 0, {}, {}, kBeforeAnySession},
      {nullptr, u"IO", P, 322, 0, R, 0, {}, {}, kNever},
      {nullptr, u"CountryCode", G, 323, 0, R, 0, {}, {}, kNever},
      {nullptr, u"CountryCode", P, 323, 0, R, 0, {}, {}, kNever},
      // Setup files: a file that cannot be opened or created.
      {u"Setup", u"ReadFromFile", M, 400, 367, X, 2202, {Str(kMissingFile)}, {}, kRefused},
      {u"Setup", u"SaveToFile", M, 401, 367, X, 2202,
       {Str(kMissingFile), Str(u"wfg"), Str(u"1.0.0.0"), Str(u"C"), Str(u""), Str(u""), Str(u""), Str(u":VOLT 1")}, {}, kRefused},
      {u"Data", u"Catalog", G, 400, 269, X, 2001, {}, {Fails("Query :DATA:CATalog? [T]")}},
      {u"Data", u"Copy", M, 401, 270, X, 2002, {Str(u"W")}, {Fails("Output :DATA:COPY W,VOLATILE")}},
      {u"Data", u"Data", M, 402, 272, X, 2003, {Vector(VT_R8, 1)}, {Fails("Output FORM:BORD NORM")}},
      {u"Data", u"Delete", M, 403, 271, X, 2004, {}, {Fails("Output :DATA:DELete:ALL")}},
      {u"Data", u"Attribute_Average", G, 404, 273, X, 2005, {}, {Fails("Query DATA:ATTRibute:AVERage?  [R8]")}},
      {u"Data", u"Attribute_CrestFactor", G, 405, 274, X, 2006, {}, {Fails("Query DATA:ATTRibute:CFACtor?  [R8]")}},
      {u"Data", u"Attribute_Points", G, 406, 275, X, 2007, {}, {Fails("Query DATA:ATTRibute:POINts?  [R8]")}},
      {u"Data", u"Attribute_PeakToPeak", G, 407, 276, X, 2008, {}, {Fails("Query DATA:ATTRibute:PTPeak?  [R8]")}},
      {u"Data", u"DAC", M, 408, 279, X, 2009, {Vector(VT_I2, 8)}, {{"Output :FORMat:BORDer NORMal"}, Fails("WriteBytes 40")}},
      {u"Data", u"NonVolatile_Catalog", G, 409, 277, X, 2010, {}, {Fails("Query :DATA:NVOLatile:CATalog? [T]")}},
      {u"Data", u"NonVolatile_Free", G, 410, 278, X, 2011, {}, {Fails("Query DATA:NVOLatile:FREE?  [R8]")}},
      {u"Format", u"BYTEORDER", G, 400, 293, R, 1801, {}, {Fails("Query :FORMat:BORDer? [T]")}},
      {u"Format", u"BYTEORDER", P, 400, 294, X, 1801, {I4(1)}, {Fails("Output :FORMat:BORDer NORMal")}},
      {u"AM", u"STATE", G, 400, 225, R, 1701, {}, {Fails("Query :SOURce:AM:STATe? [R8]")}},
      {u"AM", u"STATE", P, 400, 226, X, 1701, {I4(1)}, {Fails("Output :SOURce:AM:STATe ON")}},
      {u"AM", u"Internal_Function", G, 401, 227, X, 1702, {}, {Fails("Query :SOURce:AM:INTernal:FUNCtion? [T]")}},
      {u"AM", u"Internal_Function", P, 401, 228, X, 1702, {Str(u"A")}, {Fails("Output :SOURce:AM:INTernal:FUNCtion A")}},
      {u"AM", u"Source", G, 402, 229, X, 1703, {}, {Fails("Query :SOURce:AM:SOURce? [T]")}},
      {u"AM", u"Source", P, 402, 230, X, 1703, {I4(1)}, {Fails("Output :SOURce:AM:SOURce INT")}},
      {u"AM", u"Depth", P, 403, 232, X, 1704, {R8(1)}, {Fails("Output :SOURce:AM:DEPTh 1.")}},
      {u"AM", u"Depth", G, 403, 231, X, 1704, {}, {Fails("Query :SOURce:AM:DEPTh? [R8]")}},
      {u"AM", u"DepthMAX", G, 404, 233, X, 1705, {}, {Fails("Query :SOURce:AM:DEPTh? MAX [R8]")}},
      {u"AM", u"DepthMIN", G, 405, 234, X, 1706, {}, {Fails("Query :SOURce:AM:DEPTh? MIN [R8]")}},
      {u"AM", u"Internal_Frequency", P, 406, 235, X, 1707, {R8(1)}, {Fails("Output :SOURce:AM:INTernal:FREQuency 1.")}},
      {u"AM", u"Internal_Frequency", G, 406, 236, X, 1707, {}, {Fails("Query :SOURce:AM:INTernal:FREQuency? [R8]")}},
      {u"AM", u"Internal_FrequencyMAX", G, 407, 237, X, 1708, {}, {Fails("Query :SOURce:AM:INTernal:FREQuency? MAX [R8]")}},
      {u"AM", u"Internal_FrequencyMIN", G, 408, 238, X, 1709, {}, {Fails("Query :SOURce:AM:INTernal:FREQuency? MIN [R8]")}},
      // A failed send of a numeric put is reported as a value out of range, under the session's status.
      {u"BM", u"Internal_Rate", P, 400, 247, X, 401, {R8(1)}, {Fails("Output :SOURce:BM:INTernal:RATE 1.")}, kSessionFails, kSession},
      {u"BM", u"Internal_Rate", G, 400, 257, X, 401, {}, {Fails("Query :SOURce:BM:INTernal:RATE? [R8]")}},
      {u"BM", u"Internal_RateMAX", G, 401, 258, X, 402, {}, {Fails("Query :SOURce:BM:INTernal:RATE? MAX [R8]")}},
      {u"BM", u"Internal_RateMIN", G, 402, 257, X, 403, {}, {Fails("Query :SOURce:BM:INTernal:RATE? MIN [R8]")}},
      {u"BM", u"NCycles", P, 403, 247, X, 404, {R8(1)}, {Fails("Output :SOURce:BM:NCYCles 1.")}, kSessionFails, kSession},
      {u"BM", u"NCycles", G, 403, 249, X, 404, {}, {Fails("Query :SOURce:BM:NCYCles? [R8]")}},
      {u"BM", u"NCyclesMAX", G, 404, 250, X, 405, {}, {Fails("Query :SOURce:BM:NCYCles? MAX [R8]")}},
      {u"BM", u"NCyclesMIN", G, 405, 251, X, 406, {}, {Fails("Query :SOURce:BM:NCYCles? MIN [R8]")}},
      {u"BM", u"Phase", P, 406, 247, X, 407, {R8(1)}, {Fails("Output :SOURce:BM:PHASe 1.")}, kSessionFails, kSession},
      {u"BM", u"Phase", G, 406, 253, X, 407, {}, {Fails("Query :SOURce:BM:Phase? [R8]")}},
      {u"BM", u"PhaseMAX", G, 407, 0, R, kNoHelp, {}, {}, kNever},
      {u"BM", u"PhaseMIN", G, 408, 0, R, kNoHelp, {}, {}, kNever},
      {u"BM", u"Source", G, 409, 255, R, 410, {}, {Fails("Query :SOURce:BM:SOURce? [T]")}},
      {u"BM", u"Source", P, 409, 254, R, 410, {I4(1)}, {Fails("Output :SOURce:BM:SOURce INT")}, kSessionFails, kSession},
      {u"BM", u"STATE", G, 410, 225, R, 411, {}, {Fails("Query :SOURce:BM:STATe? [I4]")}},
      {u"BM", u"STATE", P, 410, 226, X, 411, {I4(1)}, {Fails("Output :SOURce:BM:STATe ON")}},
      {u"Apply", u"Sinusoid", M, 400, 239, X, 801, {R8(1), R8(1), R8(1)}, {Fails("Output :APPLy:SIN +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"Square", M, 401, 240, X, 802, {R8(1), R8(1), R8(1)}, {Fails("Output :APPLy:SQUare +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"Triangle", M, 402, 241, X, 803, {R8(1), R8(1), R8(1)}, {Fails("Output :APPLy:TRIangle +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"Ramp", M, 403, 242, X, 804, {R8(1), R8(1), R8(1)}, {Fails("Output :APPLy:RAMP +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"Noise", M, 404, 243, X, 805, {R8(1), R8(1)}, {Fails("Output :APPLy:NOISe DEF, +1.000000E+000, +1.000000E+000")}},
      {u"Apply", u"DC", M, 405, 244, X, 806, {R8(1)}, {Fails("Output :APPLy:DC DEF, DEF,+1.000000E+000")}},
      {u"Apply", u"Pulse", M, 408, 460, X, 809, {R8(1), R8(1), R8(1)}, {Fails("Output :APPLy:PULSe +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"User", M, 406, 245, X, 807, {R8(1), R8(1), R8(1)}, {{"Pause 500"}, Fails("Output :APPLy:USER +1.000000E+000,+1.000000E+000,+1.000000E+000")}},
      {u"Apply", u"Query", M, 407, 246, X, 808, {Out(VT_BSTR, &shape), Out(VT_R8, &frequency), Out(VT_R8, &amplitude), Out(VT_R8, &offset)}, {Fails("Output :APPLy?")}},
      {u"Burst", u"Mode", G, 406, 383, R, 2407, {}, {Fails("Query :BURSt:MODE? [T]")}},
      {u"Burst", u"Mode", P, 406, 382, X, 2407, {I4(1)}, {Fails("Output :BURSt:MODE TRIG")}},
      {u"Burst", u"NumberOfCycles", G, 400, 379, X, 2401, {}, {Fails("Query :BURSt:NCYCles? [R8]")}},
      {u"Burst", u"NumberOfCycles", P, 400, 378, X, 2401, {I4(1)}, {Fails("Output :BURSt:NCYCles 1")}},
      {u"Burst", u"NumberOfCyclesMAX", G, 402, 380, X, 2403, {}, {Fails("Query :BURSt:NCYCles? MAX [R8]")}},
      {u"Burst", u"NumberOfCyclesMIN", G, 401, 381, X, 2402, {}, {Fails("Query :BURSt:NCYCles? MIN [R8]")}},
      {u"Burst", u"Internal_Period", G, 403, 375, X, 2404, {}, {Fails("Query :BURSt:INTernal:PERiod? [R8]")}},
      {u"Burst", u"Internal_Period", P, 403, 374, X, 2404, {R8(1)}, {Fails("Output :BURSt:INTernal:PERiod 1.")}},
      {u"Burst", u"Internal_PeriodMIN", G, 404, 377, X, 2405, {}, {Fails("Query :BURSt:INTernal:PERiod? MIN [R8]")}},
      {u"Burst", u"Internal_PeriodMAX", G, 405, 376, X, 2406, {}, {Fails("Query :BURSt:INTernal:PERiod? MAX [R8]")}},
      {u"Burst", u"Phase", G, 407, 371, X, 2408, {}, {Fails("Query :BURSt:PHASe? [R8]")}},
      {u"Burst", u"Phase", P, 407, 370, X, 2408, {R8(1)}, {Fails("Output :BURSt:PHASe 1.")}},
      {u"Burst", u"PhaseMIN", G, 408, 373, X, 2409, {}, {Fails("Query :BURSt:PHASe? MIN [R8]")}},
      {u"Burst", u"PhaseMAX", G, 409, 372, X, 2410, {}, {Fails("Query :BURSt:PHASe? MAX [R8]")}},
      {u"Burst", u"STATE", G, 410, 225, R, 2411, {}, {Fails("Query :BURSt:STATe? [R8]")}},
      {u"Burst", u"STATE", P, 410, 226, X, 2411, {I4(1)}, {Fails("Output :BURSt:STATe ON")}},
      {u"Calibration", u"Value", G, 400, 260, X, 2101, {}, {Fails("Query :CALibration:VALue? [R8]")}},
      {u"Calibration", u"Value", P, 400, 261, R, 2101, {I4(1)}, {Fails("Output :CALibration:VALue 1")}, kSessionFails, kSession},
      {u"Calibration", u"Count", G, 401, 262, X, 2102, {}, {Fails("Query :CALibration:COUNt? [R8]")}},
      {u"Calibration", u"Secure_State", G, 402, 263, X, 2103, {}, {Fails("Query :CALibration:SECure:STATe? [T]")}},
      // The calibration members report X, but the session's description would quote the command
      // and with it the security code: the message stands alone.
      {u"Calibration", u"Secure", M, 406, 264, R, 2103, {I4(1), Str(u"C")}, {Fails("Output :CALibration:SECure:STATe ON, C")}},
      {u"Calibration", u"Secure_Code", P, 403, 264, R, 2103, {Str(u"A")}, {Fails("Output :CALibration:SECure:CODE A")}},
      {u"Calibration", u"Setup", G, 404, 265, X, 2105, {}, {Fails("Query :CALibration:SETup? [R8]")}},
      {u"Calibration", u"Setup", P, 404, 266, R, 2105, {I4(1)}, {Fails("Output :CALibration:SETup 1")}, kSessionFails, kSession},
      {u"Calibration", u"String", G, 405, 268, X, 2106, {}, {Fails("Query :CALibration:STRing? [T]")}},
      {u"Calibration", u"String", P, 405, 267, X, 2106, {Str(u"A")}, {Fails("Output CALibration:STRing A")}},
      {u"Calibration", u"Calibration", G, 407, 461, X, 2108, {}, {Fails("Query :CALibration? [R8]")}},
      {u"Frequency", u"Start", P, 400, 295, X, 1501, {R8(1)}, {Fails("Output :SOURce:FREQuency:STARt 1.")}},
      {u"Frequency", u"Start", G, 400, 296, X, 1501, {}, {Fails("Query :SOURce:FREQuency:STARt? [R8]")}},
      {u"Frequency", u"StartMIN", G, 402, 298, X, 1503, {}, {Fails("Query :SOURce:FREQuency:STARt? MIN [R8]")}},
      {u"Frequency", u"StartMAX", G, 401, 297, X, 1502, {}, {Fails("Query :SOURce:FREQuency:STARt? MAX [R8]")}},
      {u"Frequency", u"Stop", P, 403, 299, X, 1504, {R8(1)}, {Fails("Output :SOURce:FREQuency:STOP 1.")}},
      {u"Frequency", u"Stop", G, 403, 300, X, 1504, {}, {Fails("Query :SOURce:FREQuency:STOP? [R8]")}},
      {u"Frequency", u"StopMAX", G, 404, 301, X, 1505, {}, {Fails("Query :SOURce:FREQuency:STOP? MAX [R8]")}},
      {u"Frequency", u"StopMIN", G, 405, 302, X, 1506, {}, {Fails("Query :SOURce:FREQuency:STOP? MIN [R8]")}},
      {u"Frequency", u"Center", G, 406, 303, X, 1507, {}, {Fails("Query :SOURce:FREQuency:CENTer? [R8]")}},
      {u"Frequency", u"Center", P, 406, 304, X, 1507, {R8(1)}, {Fails("Output :SOURce:FREQuency:CENTer 1.")}},
      {u"Frequency", u"Span", G, 407, 305, X, 1508, {}, {Fails("Query :SOURce:FREQuency:SPAN? [R8]")}},
      {u"Frequency", u"Span", P, 407, 306, X, 1508, {R8(1)}, {Fails("Output :SOURce:FREQuency:SPAN 1.")}},
      {u"Frequency", u"SpanMIN", G, 412, 305, X, 1513, {}, {Fails("Query :SOURce:FREQuency:SPAN? MIN [R8]")}},
      {u"Frequency", u"SpanMAX", G, 413, 305, X, 1514, {}, {Fails("Query :SOURce:FREQuency:SPAN? MAX [R8]")}},
      {u"Frequency", u"Frequency", P, 408, 307, X, 1509, {R8(1)}, {Fails("Output :SOURce:FREQuency 1.")}},
      {u"Frequency", u"Frequency", G, 408, 308, X, 1509, {}, {Fails("Query :SOURce:FREQuency? [R8]")}},
      {u"Frequency", u"FrequencyMAX", G, 409, 309, X, 1510, {}, {Fails("Query :SOURce:FREQuency? MAX [R8]")}},
      {u"Frequency", u"FrequencyMIN", G, 410, 310, X, 1511, {}, {Fails("Query :SOURce:FREQuency? MIN [R8]")}},
      {u"Frequency", u"Mode", G, 411, 311, R, 11, {}, {Fails("Query :SOURce:FREQuency:MODE? [T]")}},
      {u"Frequency", u"Mode", P, 411, 307, X, 11, {I4(1)}, {Fails("Output :SOURce:FREQuency:MODE CW")}},
      {u"FM", u"Deviation", P, 400, 283, X, 1601, {R8(1)}, {Fails("Output :SOURce:FM:DEViation 1.")}},
      {u"FM", u"Deviation", G, 400, 284, X, 1601, {}, {Fails("Query :SOURce:FM:DEViation? [R8]")}},
      {u"FM", u"DeviationMAX", G, 401, 285, X, 1602, {}, {Fails("Query :SOURce:FM:DEViation? MAX [R8]")}},
      {u"FM", u"DeviationMIN", G, 402, 286, X, 1603, {}, {Fails("Query :SOURce:FM:DEViation? MIN [R8]")}},
      {u"FM", u"Internal_Frequency", P, 403, 287, X, 1604, {R8(1)}, {Fails("Output :SOURce:FM:INTernal:FREQuency 1.")}},
      {u"FM", u"Internal_Frequency", G, 403, 288, X, 1604, {}, {Fails("Query :SOURce:FM:INTernal:FREQuency? [R8]")}},
      {u"FM", u"Internal_FrequencyMAX", G, 404, 289, X, 1605, {}, {Fails("Query :SOURce:FM:INTernal:FREQuency? MAX [R8]")}},
      {u"FM", u"Internal_FrequencyMIN", G, 405, 290, X, 1606, {}, {Fails("Query :SOURce:FM:INTernal:FREQuency? MIN [R8]")}},
      {u"FM", u"STATE", G, 406, 225, R, 1608, {}, {Fails("Query :SOURce:FM:STATe? [T]")}},
      {u"FM", u"STATE", P, 406, 226, X, 1608, {I4(1)}, {Fails("Output :SOURce:FM:STATe ON")}},
      {u"FM", u"Internal_Function", G, 407, 291, X, 1607, {}, {Fails("Query :SOURce:FM:INTernal:FUNCtion? [T]")}},
      {u"FM", u"Internal_Function", P, 407, 292, X, 1607, {Str(u"A")}, {Fails("Output :SOURce:FM:INTernal:FUNCtion A")}},
      {u"FM", u"Source", G, 408, 385, R, 1609, {}, {Fails("Query :SOURce:FM:SOURce? [T]")}},
      {u"FM", u"Source", P, 408, 384, X, 1609, {I4(1)}, {Fails("Output :SOURce:FM:SOURce INT")}},
      {u"FSKey", u"Frequency", P, 400, 313, X, 301, {R8(1)}, {Fails("Output :SOURce:FSKey:FREQuency 1.")}},
      {u"FSKey", u"Frequency", G, 400, 314, X, 301, {}, {Fails("Query :SOURce:FSKey:FREQuency? [R8]")}},
      {u"FSKey", u"FrequencyMAX", G, 401, 315, X, 302, {}, {Fails("Query :SOURce:FSKey:FREQuency? MAX [R8]")}},
      {u"FSKey", u"FrequencyMIN", G, 402, 316, X, 303, {}, {Fails("Query :SOURce:FSKey:FREQuency? MIN [R8]")}},
      {u"FSKey", u"Internal_Rate", P, 403, 317, X, 304, {R8(1)}, {Fails("Output :SOURce:FSKey:INTernal:RATE 1.")}},
      {u"FSKey", u"Internal_Rate", G, 403, 318, X, 304, {}, {Fails("Query :SOURce:FSKey:INTernal:RATE? [R8]")}},
      {u"FSKey", u"Internal_RateMAX", G, 404, 319, X, 305, {}, {Fails("Query :SOURce:FSKey:INTernal:RATE? MAX [R8]")}},
      {u"FSKey", u"Internal_RateMIN", G, 405, 320, X, 306, {}, {Fails("Query :SOURce:FSKey:INTernal:RATE? MIN [R8]")}},
      {u"FSKey", u"Source", G, 406, 321, R, 307, {}, {Fails("Query :SOURce:FSKey:SOURce? [T]")}},
      {u"FSKey", u"Source", P, 406, 322, X, 307, {I4(1)}, {Fails("Output :SOURce:FSKey:SOURce INT")}},
      {u"FSKey", u"STATE", G, 407, 323, R, 308, {}, {Fails("Query :SOURce:FSKey:STATe? [R8]")}},
      {u"FSKey", u"STATE", P, 407, 324, X, 308, {I4(1)}, {Fails("Output :SOURce:FSKey:STATe ON")}},
      {u"Function", u"Square_DutyCycle", G, 402, 386, R, 1403, {}, {Fails("Query :SOURce:PULSe:DCYCle? [R8]")}},
      {u"Function", u"Square_DutyCycle", P, 402, 387, X, 1403, {I4(1)}, {Fails("Output :SOURce:PULSe:DCYCle 1")}},
      {u"Function", u"Square_DutyCycleMIN", G, 404, 389, R, 1405, {}, {Fails("Query :SOURce:PULSe:DCYCle? MIN [R8]")}},
      {u"Function", u"Square_DutyCycleMAX", G, 403, 388, R, 1404, {}, {Fails("Query :SOURce:PULSe:DCYCle? MAX [R8]")}},
      {u"Function", u"Ramp_Symmetry", G, 405, 390, R, 1406, {}, {Fails("Query :FUNCtion:RAMP:SYMMetry? [R8]")}},
      {u"Function", u"Ramp_Symmetry", P, 405, 391, X, 1406, {I4(1)}, {Fails("Output :FUNCtion:RAMP:SYMMetry 1")}},
      {u"Function", u"Ramp_SymmetryMIN", G, 407, 393, R, 1408, {}, {Fails("Query :FUNCtion:RAMP:SYMMetry? MIN [R8]")}},
      {u"Function", u"Ramp_SymmetryMAX", G, 406, 392, R, 1407, {}, {Fails("Query :FUNCtion:RAMP:SYMMetry? MAX [R8]")}},
      {u"Function", u"Shape", G, 0, 325, X, 1401, {}, {Fails("Query :SOURce:FUNCtion:SHAPe? [T]")}},
      {u"Function", u"Shape", P, 0, 326, X, 1401, {Str(u"A")}, {Fails("Output :SOURce:FUNCtion:SHAPe A")}},
      {u"Function", u"User", G, 401, 327, X, 1402, {}, {Fails("Query :SOURce:FUNCtion:USER? [T]")}},
      {u"Function", u"User", P, 401, 328, X, 1402, {Str(u"A")}, {Fails("Output :SOURce:FUNCtion:USER A")}},
      {u"Display", u"STATE", G, 400, 225, R, 1901, {}, {Fails("Query :DISPlay:STATe? [T]")}},
      {u"Display", u"STATE", P, 400, 226, X, 1901, {I4(1)}, {Fails("Output :DISPlay:STATe ON")}},
      {u"Display", u"Text_Clear", M, 401, 280, X, 1902, {}, {Fails("Output :DISPlay:TEXT:CLEar")}},
      {u"Display", u"Text", G, 402, 281, X, 1903, {}, {Fails("Query :DISPlay:TEXT? [T]")}},
      {u"Display", u"Text", P, 402, 282, X, 1903, {Str(u"A")}, {Fails("Output :DISPlay:TEXT \"A\"")}},
      {u"IEEE488", u"ClearStatus", M, 400, 216, X, 201, {}, {Fails("Output *CLS")}},
      {u"IEEE488", u"EnableStandardEvent", G, 401, 207, X, 202, {}, {Fails("Query *ESE? [T]")}},
      {u"IEEE488", u"EnableStandardEvent", P, 401, 208, X, 202, {I4(1)}, {Fails("Output *ESE 1")}},
      {u"IEEE488", u"EventStatusRegister", G, 402, 209, X, 203, {}, {Fails("Query *ESR? [T]")}},
      {u"IEEE488", u"IDN", G, 403, 210, X, 204, {}, {Fails("Query *IDN? [T]")}, kSessionFails, kSession, true},
      {u"IEEE488", u"OperationComplete", G, 404, 211, X, 205, {}, {Fails("Query *OPC? [T]")}},
      {u"IEEE488", u"OperationComplete", P, 404, 212, X, 205, {I4(1)}, {Fails("Output *OPC")}},
      {u"IEEE488", u"PowerOnStatusClear", G, 405, 213, X, 206, {}, {Fails("Query *PSC? [T]")}},
      {u"IEEE488", u"PowerOnStatusClear", P, 405, 214, X, 206, {I4(1)}, {Fails("Output *PSC 1")}},
      {u"IEEE488", u"Reset", M, 406, 215, X, 207, {}, {Fails("Output *RST")}},
      {u"IEEE488", u"Save", M, 407, 217, X, 208, {I4(1)}, {Fails("Output *SAV 1")}},
      {u"IEEE488", u"Recall", M, 408, 218, X, 209, {I4(1)}, {Fails("Output *RCL 1")}},
      {u"IEEE488", u"StatusRegisterEnable", G, 409, 219, X, 210, {}, {Fails("Query *SRE? [T]")}},
      {u"IEEE488", u"StatusRegisterEnable", P, 409, 220, X, 210, {I4(1)}, {Fails("Output *SRE 1")}},
      {u"IEEE488", u"StatusByte", G, 410, 221, X, 211, {}, {Fails("Query *STB? [T]")}},
      {u"IEEE488", u"Trig", M, 411, 222, X, 212, {}, {Fails("Output *TRG")}},
      {u"IEEE488", u"Test", G, 412, 223, X, 213, {}, {Fails("Query *TST? [T]")}},
      {u"IEEE488", u"LearnString", M, 413, 366, X, 214, {Out(VT_BSTR, &learned)}, {Fails("Query *LRN? [T]")}, kSessionFails, kSession},
      {u"Output", u"Load", P, 400, 330, X, 701, {R8(1)}, {Fails("Output :OUTPut:LOAD 1.")}},
      {u"Output", u"Load", G, 400, 331, X, 701, {}, {Fails("Query :OUTPut:LOAD? [R8]")}},
      {u"Output", u"LoadMAX", G, 401, 332, X, 702, {}, {Fails("Query :OUTPut:LOAD? MAX [R8]")}},
      {u"Output", u"LoadMIN", G, 402, 333, X, 703, {}, {Fails("Query :OUTPut:LOAD? MIN [R8]")}},
      {u"Output", u"Sync", G, 403, 334, R, 704, {}, {Fails("Query :OUTPut:SYNC? [R8]")}},
      {u"Output", u"Sync", P, 403, 335, X, 704, {I4(1)}, {Fails("Output :OUTPut:SYNC ON")}},
      {u"Output", u"STATE", G, 0, 404, R, 705, {}, {Fails("Query :OUTPut:STATe? [R8]")}},
      {u"Output", u"STATE", P, 0, 405, X, 705, {I4(1)}, {Fails("Output :OUTPut:STATe ON")}},
      {u"Output", u"Polarity", G, 404, 406, R, 706, {}, {Fails("Query :OUTPut:POLarity? [T]")}},
      {u"Output", u"Polarity", P, 404, 407, X, 706, {I4(1)}, {Fails("Output :OUTPut:POLarity NORM")}},
      {u"Output", u"Trigger_Slope", G, 405, 400, R, 707, {}, {Fails("Query :OUTPut:TRIG:SLOPe? [T]")}},
      {u"Output", u"Trigger_Slope", P, 405, 401, X, 707, {I4(1)}, {Fails("Output :OUTPut:TRIG:SLOPe POS")}},
      {u"Output", u"Trigger_State", G, 406, 402, R, 708, {}, {Fails("Query :OUTPut:TRIG:STATe? [T]")}},
      {u"Output", u"Trigger_State", P, 406, 403, X, 708, {I4(1)}, {Fails("Output :OUTPut:TRIG:STATe ON")}},
      {u"Pulse", u"DutyCycle", P, 400, 336, X, 1301, {I4(1)}, {Fails("Output :SOURce:PULSe:DCYCle 1")}},
      {u"Pulse", u"DutyCycle", G, 400, 337, R, 1301, {}, {Fails("Query :SOURce:PULSe:DCYCle? [R8]")}},
      {u"Pulse", u"DutyCycleMAX", G, 401, 338, R, 1302, {}, {Fails("Query :SOURce:PULSe:DCYCle? MAX [R8]")}},
      {u"Pulse", u"DutyCycleMIN", G, 402, 339, R, 1303, {}, {Fails("Query :SOURce:PULSe:DCYCle? MIN [R8]")}},
      {u"Pulse", u"Period", P, 403, 408, X, 1304, {R8(1)}, {Fails("Output :SOURce:PULSe:PERiod 1.")}},
      {u"Pulse", u"Period", G, 403, 409, X, 1304, {}, {Fails("Query :SOURce:PULSe:PERiod? [R8]")}},
      {u"Pulse", u"PeriodMAX", G, 404, 410, X, 1305, {}, {Fails("Query :SOURce:PULSe:PERiod? MAX [R8]")}},
      {u"Pulse", u"PeriodMIN", G, 405, 411, X, 1306, {}, {Fails("Query :SOURce:PULSe:PERiod? MIN [R8]")}},
      {u"Pulse", u"Width", P, 406, 412, X, 1307, {R8(1)}, {Fails("Output :SOURce:PULSe:WIDTh 1.")}},
      {u"Pulse", u"Width", G, 406, 413, X, 1307, {}, {Fails("Query :SOURce:PULSe:WIDTh? [R8]")}},
      {u"Pulse", u"WidthMAX", G, 407, 414, X, 1308, {}, {Fails("Query :SOURce:PULSe:WIDTh? MAX [R8]")}},
      {u"Pulse", u"WidthMIN", G, 408, 415, X, 1309, {}, {Fails("Query :SOURce:PULSe:WIDTh? MIN [R8]")}},
      {u"Pulse", u"Transition", P, 409, 416, X, 1310, {R8(1)}, {Fails("Output :SOURce:PULSe:TRANsition 1.")}},
      {u"Pulse", u"Transition", G, 409, 417, X, 1310, {}, {Fails("Query :SOURce:PULSe:TRAN? [R8]")}},
      {u"Pulse", u"TransitionMAX", G, 410, 418, X, 1311, {}, {Fails("Query :SOURce:PULSe:TRAN? MAX [R8]")}},
      {u"Pulse", u"TransitionMIN", G, 411, 419, X, 1312, {}, {Fails("Query :SOURce:PULSe:TRAN? MIN [R8]")}},
      {u"Phase", u"Adjust", G, 400, 455, X, 2601, {}, {Fails("Query :PHASe:ADJust? [R8]")}},
      {u"Phase", u"Adjust", P, 400, 454, X, 2601, {R8(1)}, {Fails("Output :PHASe:ADJust 1.")}},
      {u"Phase", u"AdjustMIN", G, 402, 457, X, 2603, {}, {Fails("Query :PHASe:ADJust? MIN [R8]")}},
      {u"Phase", u"AdjustMAX", G, 401, 456, X, 2602, {}, {Fails("Query :PHASe:ADJust? MAX [R8]")}},
      {u"Phase", u"Unlock_Error_State", G, 403, 458, R, 2604, {}, {Fails("Query :PHASe:UNLock:ERRor:STATe? [R8]")}},
      {u"Phase", u"Unlock_Error_State", P, 403, 459, X, 2604, {I4(1)}, {Fails("Output :PHASe:UNLock:ERRor:STATe ON")}},
      {u"Phase", u"Reference", M, 404, 454, X, 2605, {}, {Fails("Output :PHASe:REFerence")}},
      {u"Marker", u"STATE", G, 403, 394, R, 504, {}, {Fails("Query :MARKer:STATe? [R8]")}},
      {u"Marker", u"STATE", P, 403, 395, X, 504, {I4(1)}, {Fails("Output :MARKer:STATe ON")}},
      {u"Marker", u"Frequency", P, 400, 396, X, 501, {R8(1)}, {Fails("Output :MARKer:FREQuency 1.")}},
      {u"Marker", u"Frequency", G, 400, 397, X, 501, {}, {Fails("Query :MARKer:FREQuency? [R8]")}},
      {u"Marker", u"FrequencyMIN", G, 402, 399, X, 503, {}, {Fails("Query :MARKer:FREQuency? MIN [R8]")}},
      {u"Marker", u"FrequencyMAX", G, 401, 398, X, 502, {}, {Fails("Query :MARKer:FREQuency? MAX [R8]")}},
      {u"Memory", u"Recall_Auto", P, 402, 440, X, 603, {I4(1)}, {Fails("Output :MEMory:STAT:RECall:AUTO ON")}},
      {u"Memory", u"Recall_Auto", G, 402, 441, R, 603, {}, {Fails("Query :MEMory:STATe:RECall:AUTO? [R8]")}},
      {u"Memory", u"Name", P, 401, 442, X, 602, {I2(1), Str(u"A")}, {Fails("Output :MEMory:STATe:NAME 1, A")}},
      {u"Memory", u"Name", G, 401, 443, R, 602, {I2(1)}, {Fails("Query :MEMory:STATe:NAME? 1 [T]")}},
      {u"Memory", u"State_Delete", M, 400, 329, X, 601, {I2(1)}, {Fails("Output :MEMory:STATe:DELete 1")}},
      {u"Memory", u"Valid", G, 403, 444, R, 604, {I2(1)}, {Fails("Query :MEMory:STATe:VALid? 1 [R8]")}},
      {u"Memory", u"NumberOfStates", G, 404, 445, R, 605, {}, {Fails("Query :MEMory:NSTates? [R8]")}},
      {u"Voltage", u"High", P, 407, 432, X, 1108, {R8(1)}, {Fails("Output :SOURce:VOLTage:HIGH 1.")}},
      {u"Voltage", u"High", G, 407, 433, X, 1108, {}, {Fails("Query :SOURce:VOLTage:HIGH? [R8]")}},
      {u"Voltage", u"HighMAX", G, 408, 434, X, 1109, {}, {Fails("Query :SOURce:VOLTage:HIGH? MAX [R8]")}},
      {u"Voltage", u"HighMIN", G, 409, 435, X, 1110, {}, {Fails("Query :SOURce:VOLTage:HIGH? MIN [R8]")}},
      {u"Voltage", u"Low", P, 410, 428, X, 1111, {R8(1)}, {Fails("Output :SOURce:VOLTage:LOW 1.")}},
      {u"Voltage", u"Low", G, 410, 429, X, 1111, {}, {Fails("Query :SOURce:VOLTage:LOW? [R8]")}},
      {u"Voltage", u"LowMAX", G, 411, 430, X, 1112, {}, {Fails("Query :SOURce:VOLTage:LOW? MAX [R8]")}},
      {u"Voltage", u"LowMIN", G, 412, 431, X, 1113, {}, {Fails("Query :SOURce:VOLTage:LOW? MIN [R8]")}},
      {u"Voltage", u"Offset", P, 403, 360, X, 1104, {R8(1)}, {Fails("Output :SOURce:VOLTage:OFFSet 1.")}},
      {u"Voltage", u"Offset", G, 403, 361, X, 1104, {}, {Fails("Query :SOURce:VOLTage:OFFSet? [R8]")}},
      {u"Voltage", u"OffsetMAX", G, 404, 362, X, 1105, {}, {Fails("Query :SOURce:VOLTage:OFFSet? MAX [R8]")}},
      {u"Voltage", u"OffsetMIN", G, 405, 363, X, 1106, {}, {Fails("Query :SOURce:VOLTage:OFFSet? MIN [R8]")}},
      {u"Voltage", u"Range_Auto", G, 413, 427, R, 1114, {}, {Fails("Query :SOURce:VOLTage:RANGe:AUTO? [R8]")}},
      {u"Voltage", u"Range_Auto", P, 413, 426, X, 1114, {I4(1)}, {Fails("Output :SOURce:VOLTage:RANGe:AUTO OFF")}},
      {u"Voltage", u"Unit", G, 406, 365, R, 1107, {}, {Fails("Query :SOURce:VOLTage:UNIT? [T]")}},
      {u"Voltage", u"Unit", P, 406, 364, X, 1107, {I4(1)}, {Fails("Output :SOURce:VOLTage:UNIT VPP")}},
      {u"Voltage", u"Voltage", P, 0, 356, X, 1101, {R8(1)}, {Fails("Output :SOURce:VOLTage 1.")}},
      {u"Voltage", u"Voltage", G, 0, 357, X, 1101, {}, {Fails("Query :SOURce:VOLTage? [R8]")}},
      {u"Voltage", u"VoltageMAX", G, 401, 358, X, 1102, {}, {Fails("Query :SOURce:VOLTage? MAX [R8]")}},
      {u"Voltage", u"VoltageMIN", G, 402, 359, X, 1103, {}, {Fails("Query :SOURce:VOLTage? MIN [R8]")}},
      {u"Sweep", u"Spacing", G, 400, 340, R, 1201, {}, {Fails("Query :SOURce:SWEep:SPACing? [T]")}},
      {u"Sweep", u"Spacing", P, 400, 341, X, 1201, {I4(1)}, {Fails("Output :SOURce:SWEep:SPACing LIN")}},
      {u"Sweep", u"Time", P, 401, 342, X, 1202, {R8(1)}, {Fails("Output :SOURce:SWEep:TIME 1.")}},
      {u"Sweep", u"Time", G, 401, 343, X, 1202, {}, {Fails("Query :SOURce:SWEep:TIME? [R8]")}},
      {u"Sweep", u"TimeMAX", G, 402, 344, X, 1203, {}, {Fails("Query :SOURce:SWEep:TIME? MAX [R8]")}},
      {u"Sweep", u"TimeMIN", G, 403, 345, X, 1204, {}, {Fails("Query :SOURce:SWEep:TIME? MIN [R8]")}},
      {u"Sweep", u"STATE", G, 404, 347, R, 1205, {}, {Fails("Query :SOURce:SWEep:STATe? [I4]")}},
      {u"Sweep", u"STATE", P, 404, 346, X, 1205, {I4(1)}, {Fails("Output :SOURce:SWEep:STATe ON")}},
      {u"Trigger", u"Trigger", M, 0, 437, X, 906, {}, {Fails("Output *TRG")}},
      {u"Trigger", u"Slope", G, 404, 439, R, 905, {}, {Fails("Query :TRIG:SLOPe? [T]")}},
      {u"Trigger", u"Slope", P, 404, 438, X, 905, {I4(1)}, {Fails("Output :TRIG:SLOPe POS")}},
      {u"Trigger", u"Source", G, 400, 355, R, 901, {}, {Fails("Query :TRIGger:SOURce? [T]")}},
      {u"Trigger", u"Source", P, 400, 354, X, 901, {I4(1)}, {Fails("Output :TRIGger:SOURce IMM")}},
      {u"Trigger", u"Delay", P, 401, 420, X, 902, {R8(1)}, {Fails("Output :TRIGger:DELay 1.")}},
      {u"Trigger", u"Delay", G, 401, 421, X, 902, {}, {Fails("Query :TRIGger:DELay? [R8]")}},
      {u"Trigger", u"DelayMAX", G, 402, 422, X, 903, {}, {Fails("Query :TRIGger:DELay? MAX [R8]")}},
      {u"Trigger", u"DelayMIN", G, 403, 423, X, 904, {}, {Fails("Query :TRIGger:DELay? MIN [R8]")}},
      {u"Status", u"Questionable_Condition", G, 400, 449, R, 2501, {}, {Fails("Query :STATus:QUEStionable:CONDition? [R8]")}},
      {u"Status", u"Questionable_Event", G, 401, 450, R, 2502, {}, {Fails("Query :STATus:QUEStionable:EVENT? [R8]")}},
      {u"Status", u"Questionable_Enable", G, 402, 451, R, 2503, {}, {Fails("Query :STATus:QUEStionable:ENABle? [R8]")}},
      {u"Status", u"Questionable_Enable", P, 402, 452, X, 2503, {I4(1)}, {Fails("Output :STATus:QUEStionable:ENABle 1")}},
      {u"Status", u"Preset", M, 403, 453, X, 2504, {}, {Fails("Output *rst;*cls")}},
      {u"System", u"Beeper", M, 400, 348, X, 1001, {}, {Fails("Output SYSTem:BEEPer")}},
      {u"System", u"Beeper_State", G, 406, 447, R, 1007, {}, {Fails("Query :SYSTem:BEEPer:STATe? [R8]")}},
      {u"System", u"Beeper_State", P, 406, 446, X, 1007, {I4(1)}, {Fails("Output :SYSTem:BEEPer:STATe ON")}},
      {u"System", u"Interface", G, 407, 448, X, 1008, {}, {Fails("Query :SYSTem:INTerface? [T]")}},
      {u"System", u"Error", G, 401, 349, X, 1002, {}, {Fails("Query :SYSTem:ERRor? [T]")}},
      {u"System", u"Version", G, 402, 350, X, 1003, {}, {Fails("Query :SYSTem:VERSion? [T]")}},
      {u"System", u"Local", M, 403, 351, X, 1004, {}, {Fails("Output SYSTem:LOCal")}},
      {u"System", u"Remote", M, 404, 352, X, 1005, {}, {Fails("Output SYSTem:REMote")}},
      {u"System", u"RWLock", M, 405, 353, X, 1006, {}, {Fails("Output SYSTem:RWLock")}},
      {u"Unit", u"Angle", G, 400, 424, R, 2301, {}, {Fails("Query :UNIT:ANGle? [T]")}},
      {u"Unit", u"Angle", P, 400, 425, X, 2301, {I4(1)}, {Fails("Output :UNIT:ANGle DEG")}},
  };
  return rows;
}

std::string Label(const MemberRow& row) {
  return (row.object ? to_utf8(row.object) : std::string("root")) + "." + to_utf8(row.member) +
         (row.flags == P ? " put" : row.flags == G ? " get" : "");
}

std::string Text(LONG message) {
  auto it = Messages().find(message);
  return it == Messages().end() ? "<no text for " + std::to_string(message) + ">" : it->second;
}

void LeavePending(const std::u16string& text) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  SetErrorInfo(0, info);
}

INVOKEKIND KindOf(WORD flags) {
  return flags == G ? INVOKE_PROPERTYGET : flags == P ? INVOKE_PROPERTYPUT : INVOKE_FUNC;
}

// The interface description the build generates for each object, as IDispatch serves it.
const vlr::TypeDesc& TypeOf(const char16_t* object) {
  static const std::map<std::u16string, const vlr::TypeDesc*> types = {
      {u"AM", &TypeDesc_IVlr81470AM},
      {u"Apply", &TypeDesc_IVlr81470Apply},
      {u"BM", &TypeDesc_IVlr81470BM},
      {u"Burst", &TypeDesc_IVlr81470Burst},
      {u"Calibration", &TypeDesc_IVlr81470Calibration},
      {u"Data", &TypeDesc_IVlr81470Data},
      {u"Display", &TypeDesc_IVlr81470Display},
      {u"FM", &TypeDesc_IVlr81470FM},
      {u"Format", &TypeDesc_IVlr81470Format},
      {u"Frequency", &TypeDesc_IVlr81470Frequency},
      {u"FSKey", &TypeDesc_IVlr81470FSKey},
      {u"Function", &TypeDesc_IVlr81470Function},
      {u"IEEE488", &TypeDesc_IVlr81470IEEE488},
      {u"Marker", &TypeDesc_IVlr81470Marker},
      {u"Memory", &TypeDesc_IVlr81470Memory},
      {u"Output", &TypeDesc_IVlr81470Output},
      {u"Phase", &TypeDesc_IVlr81470Phase},
      {u"Pulse", &TypeDesc_IVlr81470Pulse},
      {u"Setup", &TypeDesc_IVlr81470Setup},
      {u"Status", &TypeDesc_IVlr81470Status},
      {u"Sweep", &TypeDesc_IVlr81470Sweep},
      {u"System", &TypeDesc_IVlr81470System},
      {u"Trigger", &TypeDesc_IVlr81470Trigger},
      {u"Unit", &TypeDesc_IVlr81470Unit},
      {u"Voltage", &TypeDesc_IVlr81470Voltage},
  };
  return object ? *types.at(object) : TypeDesc_IVlr81470Server;
}

class MemberTableTest : public ServerTest {
 protected:
  CComPtr<IDispatch> ObjectOf(const MemberRow& row) {
    CComPtr<IDispatch> root;
    root_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&root));
    return row.object ? LateObject(root, row.object) : root;
  }
};

TEST_F(MemberTableTest, TheTypeLibraryHasEveryMemberUnderItsDispatchIdAndHelpContext) {
  for (const MemberRow& row : Rows()) {
    SCOPED_TRACE(Label(row));
    CComPtr<IDispatch> object = ObjectOf(row);
    ASSERT_TRUE(object);
    EXPECT_EQ(DispIdOf(object, row.member), row.id);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    bool declared = false;
    for (UINT i = 0; i < attr->cFuncs && !declared; ++i) {
      FUNCDESC* desc = nullptr;
      if (info->GetFuncDesc(i, &desc) != S_OK) continue;
      CComBSTR name;
      info->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr);
      declared = desc->memid == row.id && desc->invkind == KindOf(row.flags) &&
                 to_utf8(std::u16string_view(name.m_str, name.Length())) == to_utf8(row.member);
      info->ReleaseFuncDesc(desc);
    }
    info->ReleaseTypeAttr(attr);
    EXPECT_TRUE(declared) << "no such member in the type library";
    if (row.help == kNoHelp) continue;
    // The type information answers for the dispatch id, whose get and put share one help
    // context; the generated description holds each of the two on its own.
    DWORD help = kNoHelp;
    ASSERT_EQ(info->GetDocumentation(row.id, nullptr, nullptr, &help, nullptr), S_OK);
    EXPECT_EQ(help, row.help);
    const vlr::DispMember* member = vlr::FindDispMember(TypeOf(row.object), row.id, KindOf(row.flags));
    ASSERT_TRUE(member);
    EXPECT_EQ(member->helpContext, row.help);
  }
}

// The session's failure (or the refusal) reaches the client with the member's message, joined
// with the lower layer's description where the member reports that way, its help context and
// its HRESULT; nothing else is sent.
TEST_F(MemberTableTest, EveryMembersFailureReportsItsMessageWayAndHelpContext) {
  ConnectAs("81470A");
  for (const MemberRow& row : Rows()) {
    if (row.how != kSessionFails && row.how != kRefused) continue;
    SCOPED_TRACE(Label(row));
    if (row.dropsIdentification) {
      ASSERT_EQ(root_->put_IO(session_), S_OK);  // forgets the cached IDN
    }
    CComPtr<IDispatch> object = ObjectOf(row);
    script_->Expect(row.steps);
    const std::u16string lower = row.how == kSessionFails ? kSessionText : kPendingText;
    if (row.how == kRefused) LeavePending(kPendingText);
    LateCall call = Late(object, row.member, row.flags, row.args);
    EXPECT_EQ(call.hr, row.hr);
    EXPECT_EQ(call.error, Text(row.message) + (row.way == X ? "  " + to_utf8(lower) : ""));
    EXPECT_EQ(call.help, row.help);
    script_->VerifyDone();
    if (row.dropsIdentification) ConnectAs("81470A");
  }
}

// Before any session: the members that talk to the instrument send nothing and report 205
// under their own help context; the root's IO get has no session to hand out.
TEST_F(MemberTableTest, WithoutAConnectionEveryMemberReportsUnderItsOwnHelpContext) {
  for (const MemberRow& row : Rows()) {
    if (row.how != kSessionFails && row.how != kBeforeAnySession) continue;
    SCOPED_TRACE(Label(row));
    LateCall call = Late(ObjectOf(row), row.member, row.flags, row.args);
    EXPECT_EQ(call.hr, E_FAIL);
    EXPECT_EQ(call.error, Text(row.how == kSessionFails ? 205 : row.message));
    EXPECT_EQ(call.help, row.help);
  }
}

// Every message of the table is the server's own text for its id.
TEST_F(MemberTableTest, TheStringTableHoldsEveryMessageAsWritten) {
  CComObject<CVlr81470US>* resource = nullptr;
  ASSERT_EQ(CComObject<CVlr81470US>::CreateInstance(&resource), S_OK);
  CComPtr<IVlrResource> hold(resource);
  for (const auto& [id, text] : Messages()) {
    CComBSTR loaded;
    ASSERT_EQ(resource->LoadResString(id, &loaded), S_OK) << id;
    EXPECT_EQ(to_utf8(std::u16string_view(loaded.m_str, loaded.Length())), text) << id;
  }
  // Every row's message has its text here.
  for (const MemberRow& row : Rows())
    if (row.message) {
      EXPECT_TRUE(Messages().count(row.message)) << Label(row);
    }
}

}  // namespace
