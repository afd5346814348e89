// Header resolution, parameter forms and the strict block rules, through a device whose
// rows log what they were called with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument_sim/scpi_device.h"
#include "sim_test_util.h"

namespace vlr::isim {
namespace {

using test::Ask;
using test::Block;
using test::Send;

class ProbeDevice : public Device {
 public:
  ProbeDevice() : Device("TEST,PROBE,0,0") {
    auto log = [this](std::string name) {
      return [this, name](Call& c) {
        std::string entry = name;
        for (std::size_t i = 0; i < 2 && c.Suffix(i) != 1; ++i) entry += std::to_string(c.Suffix(i));
        calls.push_back(entry);
      };
    };
    Add("[SOURce]:FREQuency[:CW]", log("FREQ"), {});
    Add("[SOURce]:FREQuency:STARt", log("STAR"), {});
    Add("[SOURce]:VOLTage[:LEVel][:IMMediate][:AMPLitude]", log("VOLT"), {});
    Add("[SOURce]:VOLTage[:LEVel][:IMMediate]:OFFSet", log("OFFS"), {});
    Add(":CHANnel#:RANGe", log("RANG"), {});
    Add(":PARameter", [this](Call& c) {
      std::string entry;
      for (std::size_t i = 0; i < c.Count(); ++i) {
        const Parameter& p = c.Param(i);
        if (i) entry += "|";
        switch (p.kind) {
          case Parameter::Kind::kNumber: entry += "N:" + FormatReal(p.number); break;
          case Parameter::Kind::kCharacter: entry += "C:" + p.text; break;
          case Parameter::Kind::kString: entry += "S:" + p.text; break;
          case Parameter::Kind::kBlock: entry += "B:" + p.bytes; break;
          case Parameter::Kind::kExpression: entry += "E:" + p.text; break;
        }
      }
      calls.push_back(entry);
    }, {});
    Add(":BLOCk", [this](Call& c) {
      std::string bytes;
      if (c.Arguments(1, 1) && c.Block(0, bytes)) calls.push_back("[" + bytes + "]");
    }, {});
  }
  std::vector<std::string> calls;
};

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

struct Case {
  std::string message;
  std::string calls;          // rows run, in order
  std::vector<int> errors;    // the queue afterwards
};

void Check(const std::vector<Case>& cases, bool indefinite = false) {
  for (const Case& c : cases) {
    ProbeDevice d;
    d.SetIndefiniteBlocks(indefinite);
    d.Write(c.message + "\n", indefinite);
    EXPECT_EQ(Joined(d.calls), c.calls) << c.message;
    EXPECT_EQ(d.PendingErrors(), c.errors) << c.message;
  }
}

TEST(ScpiHeaders, ShortAndLongFormsImpliedNodesSuffixesAndThePath) {
  Check({
      {":SOURce:FREQuency 1", "FREQ", {}},
      {"sour:freq:cw 1", "FREQ", {}},
      {":FREQUENCY:CW 1", "FREQ", {}},
      {":FREQ 1", "FREQ", {}},
      {":FREQU 1", "", {-113}},           // neither the short nor the long form
      {":FRE 1", "", {-113}},
      {":VOLT:LEV:IMM:AMPL 2", "VOLT", {}},
      {":VOLTage:OFFSet 2", "OFFS", {}},
      // A relative header continues from the node of the one before it.
      {":FREQ:STAR 1;CW 2", "STAR,FREQ", {}},
      {":VOLT:OFFS 2;AMPL 1", "OFFS,VOLT", {}},
      {":VOLT 2;OFFS 1", "VOLT", {-113}},  // VOLT is a leaf: the path stays at the root
      {":FREQ:STAR 1;:VOLT:OFFS 2;LEV 3", "STAR,OFFS,VOLT", {}},
      // Common commands leave the path where it was.
      {":VOLT:OFFS 2;*CLS;AMPL 3", "OFFS,VOLT", {}},
      {"OFFS 1", "", {-113}},
      {":CHAN2:RANG 1", "RANG2", {}},
      {":CHANNEL3:RANGE 1", "RANG3", {}},
      {":CHAN:RANG 1", "RANG", {}},        // an omitted suffix is 1
      {":CHAN2147483647:RANG 1", "RANG2147483647", {}},
      {":CHAN99999999999999999999:SCAL 1", "", {-114}},  // too large to hold: not a plain CHAN
      {":CHAN2147483648:RANG 1", "", {-114}},
      {":FREQ2 1", "", {-113}},            // no suffix allowed there
      {":FREQUENCYWAVEFORM 1", "", {-112}},
      // A command error drops the rest of the message.
      {":FREQ 1;:BOGUS 2;:VOLT 3", "FREQ", {-113}},
      {":FREQ 1;;:VOLT 3;", "FREQ,VOLT", {}},
      {"FREQ,1", "", {-102}},
      {"*BOGUS", "", {-113}},
  });
}

TEST(ScpiHeaders, ANewMessageStartsAtTheRoot) {
  ProbeDevice d;
  Send(d, ":VOLT:OFFS 2");
  Send(d, "AMPL 1");
  EXPECT_EQ(Joined(d.calls), "OFFS");
  EXPECT_EQ(d.PendingErrors(), std::vector<int>{-113});
}

TEST(ScpiParameters, EveryForm) {
  Check({
      {":PAR 1.5E3", "N:+1.500000000E+03", {}},
      {":PAR -.5", "N:-5.000000000E-01", {}},
      {":PAR +2,1e-3", "N:+2.000000000E+00|N:+1.000000000E-03", {}},
      {":PAR 5.e-002", "N:+5.000000000E-02", {}},
      {":PAR 1000.", "N:+1.000000000E+03", {}},
      {":PAR 2 E 2", "N:+2.000000000E+02", {}},
      {":PAR #HFF,#Q17,#B101", "N:+2.550000000E+02|N:+1.500000000E+01|N:+5.000000000E+00", {}},
      {":PAR \"a\"\"b\",'c'", "S:a\"b|S:c", {}},
      {":PAR ON , off", "C:ON|C:off", {}},
      {":PAR (@1,2)", "E:(@1,2)", {}},
      {":PAR 1 2", "", {-103}},
      {":PAR 1,,2", "", {-109}},
      {":PAR 1KHZ", "", {-131}},
      {":PAR \"abc", "", {-151}},
      {":PAR .", "", {-121}},
      {":PAR 1E", "", {-121}},
      {":PAR #HZZ", "", {-121}},
      // The largest 64-bit values, and one more, which must not wrap round to a small number.
      {":PAR #HFFFFFFFFFFFFFFFF", "N:+1.844674407E+19", {}},
      {":PAR #H10000000000000000", "", {-222}},
      {":PAR #Q1777777777777777777777", "N:+1.844674407E+19", {}},
      {":PAR #Q2000000000000000000000", "", {-222}},
      {":PAR #B" + std::string(64, '1'), "N:+1.844674407E+19", {}},
      {":PAR #B1" + std::string(64, '0'), "", {-222}},
  });
}

TEST(ScpiBlocks, DefiniteLengthExactlyAsAnnounced) {
  const std::string tricky = std::string("a\nb;\"c\0d", 8);
  Check({
      {":BLOC " + Block("hello"), "[hello]", {}},
      {":BLOC " + Block(tricky), "[" + tricky + "]", {}},
      {":BLOC #3005hello", "[hello]", {}},
      {":BLOC #10", "[]", {}},
      // Malformed: nothing reaches the command.
      {":BLOC hello", "", {-104}},               // no "#"
      {":BLOC #05hello", "", {-161}},            // digit 0 where END cannot end it
      {":BLOC #A5hello", "", {-161}},            // no digit count
      {":BLOC #2x5hello", "", {-161}},           // a non-digit in the length
      {":BLOC x#15hello", "", {-103}},           // junk before "#"
      {":BLOC #15helloEXTRA", "", {-103}},       // more bytes than announced
      {":BLOC #", "", {-161}},
  });
}

TEST(ScpiBlocks, IndefiniteFormEndsWithEnd) {
  Check({{":BLOC #0ab\ncd", "[ab\ncd]", {}}}, true);
}

TEST(ScpiBlocks, LineFeedsInsideTheDataDoNotEndTheMessage) {
  // Byte by byte, as a slow serial line delivers it.
  ProbeDevice d;
  const std::string data = "x\ny\n;\n";
  const std::string stream = ":BLOC " + Block(data) + "\n*OPC?\n";
  for (char c : stream) d.Write(std::string(1, c), false);
  EXPECT_EQ(Joined(d.calls), "[" + data + "]");
  bool end;
  EXPECT_EQ(d.Read(end), "1\n");
  EXPECT_TRUE(d.PendingErrors().empty());
}

TEST(ScpiBlocks, ShortBlockCutByEndIsRefused) {
  ProbeDevice d;
  d.Write(":BLOC #15hel\n", false);  // without END the line feed is data: it waits for more
  EXPECT_TRUE(d.PendingErrors().empty());
  d.Clear();
  d.Write(":BLOC #210abc", true);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(d.PendingErrors(), std::vector<int>{-161});
  EXPECT_EQ(Ask(d, "*OPC?"), "1");  // the next message is read normally
}

}  // namespace
}  // namespace vlr::isim
