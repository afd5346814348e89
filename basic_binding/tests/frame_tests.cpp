// Integers, write-back, error numbers and the plain wrappers, as a Basic program calls them.
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <functional>

#include "bus_fixture.h"

namespace vbtest {
namespace {

using Frame = BusFixture;

// Only the low 16 bits of an Integer count, sign-extended: 0xFFFF is -1 (no termination
// character), 256 is out of range whatever the high bits hold.
TEST_F(Frame, IntegerArgumentsAreTheirLowHalfSignExtended) {
  struct Case {
    uint32_t word;
    int32_t rc;
    int16_t read_back;
  } cases[] = {
      {0xA5A5FFFFu, 0, -1},
      {0x7F00000Au, 0, 10},
      {0x000000FFu, 0, 255},
      {0xFFFF0100u, 5, 255},  // refused: the previous value stays
      {0x0001FFFEu, 5, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb_itermchr(Id(), static_cast<int32_t>(c.word)), c.rc) << std::hex << c.word;
    int16_t tchr = 0x1234;
    EXPECT_EQ(vb_igettermchr(Id(), &tchr), 0);
    EXPECT_EQ(tchr, c.read_back) << std::hex << c.word;
  }
  // A number that is no session is refused, and the refusal recorded.
  EXPECT_EQ(vb_iclose(Garbage(-1)), QUIL_ERR_INVALID_SESSION);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_INVALID_SESSION);
}

// &I and &B arguments come back as Integers: the status byte 0xC1 (0x81 with the request bit)
// is -63, addresses and types as the session has them.
TEST_F(Frame, OutIntegersAreWrittenBack) {
  int16_t stb = 0x7777;
  ASSERT_EQ(vb_ireadstb(Id(), &stb), 0);
  EXPECT_EQ(stb, static_cast<int16_t>(static_cast<int8_t>(0x81)));
  instrument->RequestService(true);
  ASSERT_EQ(vb_ireadstb(Id(), &stb), 0);
  EXPECT_EQ(stb, -63);

  int16_t primary = 99, secondary = 99, type = 0, intf = 0, lu = 7, gateway = 5;
  EXPECT_EQ(vb_igetdevaddr(Id(), &primary, &secondary), 0);
  EXPECT_EQ(primary, 10);
  EXPECT_EQ(secondary, -1);
  EXPECT_EQ(vb_igetsesstype(Id(), &type), 0);
  EXPECT_EQ(type, QUIL_SESS_DEV);
  EXPECT_EQ(vb_igetintftype(Id(), &intf), 0);
  EXPECT_EQ(intf, QUIL_INTF_GPIB);
  EXPECT_EQ(vb_igetlu(Id(), &lu), 0);
  EXPECT_EQ(lu, 0);
  EXPECT_EQ(vb_igetgatewaytype(Id(), &gateway), 0);
  EXPECT_EQ(gateway, QUIL_INTF_NONE);
  int16_t version = 0, revision = -5;
  EXPECT_EQ(vb_iversion(&version, &revision), 0);
  EXPECT_EQ(version, QUIL_VERSION);
  EXPECT_EQ(revision, QUIL_REVISION);
  int16_t wait = 0;
  EXPECT_EQ(vb_isetlockwait(Id(), Garbage(0)), 0);
  EXPECT_EQ(vb_igetlockwait(Id(), &wait), 0);
  EXPECT_EQ(wait, 0);
  int32_t timeout = 0;
  EXPECT_EQ(vb_igettimeout(Id(), &timeout), 0);
  EXPECT_EQ(timeout, 2000);
}

// The base is added to every error number reported to Basic and taken off every number Basic
// gives; an error whose low 16 bits are 0 is reported as it is.
TEST_F(Frame, ErrorNumbersMoveByTheBase) {
  struct Case {
    int32_t base;
    int32_t library_error;
    int32_t reported;
  } cases[] = {
      {1000, 15, 1015},
      {1000, 0, 0},
      {0, 5, 5},
      {-4, 9, 5},
      {1000, 0x10000, 0x10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vbsetquilerrbase(0x12345678, c.base, -1), 0);
    icauseerr(0, c.library_error, 0);
    EXPECT_EQ(vb_igeterrno(), c.reported) << c.base << " " << c.library_error;
  }

  vbsetquilerrbase(0, 1000, 0);
  EXPECT_EQ(vb_iseterrno(Id(), Garbage(1015)), 0);
  EXPECT_EQ(igeterrno(), 15);
  EXPECT_EQ(vb_iseterrno(Id(), Garbage(0)), 0);
  EXPECT_EQ(igeterrno(), 15);  // 0 raises nothing
  EXPECT_EQ(vb_icauseerr(Id(), Garbage(1005), 0), 0);
  EXPECT_EQ(igeterrno(), 5);
  EXPECT_EQ(vb_icauseerr(Id(), 0, 0), 0);
  EXPECT_EQ(igeterrno(), 0);

  // The texts: of the number less the base, cut to the caller's string, empty for a number
  // the library has no text for.
  Text buffer(std::string(40, ' '));
  EXPECT_EQ(vb_igeterrstr(Garbage(1015), buffer.get()), 0);
  EXPECT_EQ(buffer.str(), igeterrstr(15));
  Text zero(std::string(40, ' '));
  EXPECT_EQ(vb_igeterrstr(0, zero.get()), 0);
  EXPECT_EQ(zero.str(), igeterrstr(0));
  Text none(std::string(8, 'x'));
  ASSERT_EQ(igeterrstr(13), nullptr);
  EXPECT_EQ(vb_igeterrstr(1013, none.get()), 0);
  EXPECT_EQ(none.str(), "");
  Text small(std::string(4, 'x'));
  EXPECT_EQ(vb_igeterrstr(1015, small.get()), 0);
  EXPECT_EQ(small.str(), std::string(igeterrstr(15)).substr(0, 4));
}

// Device control reaches the instrument; what this library has no hardware for answers
// "not supported" (8) on an open session and 4 on any other, and records it.
TEST_F(Frame, DeviceControlAndTheUnsupportedFamilies) {
  EXPECT_EQ(vb_iclear(Id()), 0);
  EXPECT_EQ(instrument->clears(), 1);
  EXPECT_EQ(vb_itrigger(Id()), 0);
  EXPECT_EQ(instrument->triggers(), 1);
  EXPECT_EQ(vb_iremote(Id()), 0);
  EXPECT_EQ(vb_ilocal(Id()), 0);
  EXPECT_EQ(vb_ilock(Id()), 0);
  EXPECT_EQ(vb_iunlock(Id()), 0);
  EXPECT_EQ(vb_iunlock(Id()), QUIL_ERR_NOT_LOCKED);

  int32_t l = 0;
  int16_t i = 0;
  uint32_t u = 0;
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> call;
  } cases[] = {
      {"iserialbreak", [](int32_t s) { return vb_iserialbreak(s); }},
      {"iserialctrl", [](int32_t s) { return vb_iserialctrl(s, 1, 9600); }},
      {"iserialmclstat", [&](int32_t s) { return vb_iserialmclstat(s, 1, &i); }},
      {"ivxitrigon", [](int32_t s) { return vb_ivxitrigon(s, 1); }},
      {"ivxiws", [&](int32_t s) { return vb_ivxiws(s, 0, &l, &l); }},
      {"igpioctrl", [](int32_t s) { return vb_igpioctrl(s, 0, 0); }},
      {"ilantimeout", [](int32_t s) { return vb_ilantimeout(s, 10); }},
      {"imapinfo", [&](int32_t s) { return vb_imapinfo(s, 1, &i, &i); }},
      {"ipeekx32", [&](int32_t s) { return vb_ipeekx32(s, 1, 0, &u); }},
      {"ibblockcopy", [&](int32_t s) { return vb_ibblockcopy(s, &l, &l, 1); }},
      {"isetubuf", [](int32_t s) { return vb_isetubuf(s, 1, 10, nullptr); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(Id()), QUIL_ERR_UNSUPPORTED) << c.name;
    EXPECT_EQ(vb_igeterrno(), QUIL_ERR_UNSUPPORTED) << c.name;
    EXPECT_EQ(c.call(Garbage(999)), QUIL_ERR_INVALID_SESSION) << c.name;
  }
  // Peeks touch no memory and answer 0.
  int32_t memory = 0x11223344;
  EXPECT_EQ(vb_ilpeek(&memory), 0);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_UNSUPPORTED);
  EXPECT_EQ(vb_ilpoke(&memory, 5), 0);
  EXPECT_EQ(memory, 0x11223344);
  EXPECT_EQ(vb_imapx(Id(), 1, 0, 1), 0);
}

TEST_F(Frame, ExportsThatDoNotReachTheLibrary) {
  EXPECT_EQ(vb_igetaddr(Id(), 0), QUIL_ERR_NOT_IMPLEMENTED);
  icauseerr(0, 0, 0);
  int32_t list[4] = {};
  EXPECT_EQ(vb_igetlulist(list), QUIL_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(vb__setquilyield(1), 0);
  // A null record is refused before the library is asked.
  icauseerr(0, 0, 0);
  EXPECT_EQ(vb_ivxirminfo(Id(), 0, nullptr), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  VbVxiRmInfo record;
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(vb_ivxirminfo(Id(), 0, &record), QUIL_ERR_UNSUPPORTED);
  EXPECT_EQ(record.laddr, 0x5A5A);  // left alone on failure
}

TEST_F(Frame, LogicalUnitRecordAndInterfaceSession) {
  static_assert(offsetof(VbLuInfo, cardname) == 36 && offsetof(VbLuInfo, values) == 68 &&
                offsetof(VbLuInfo, description) == 148);
  static_assert(offsetof(VbVxiRmInfo, words1) == 52 && offsetof(VbVxiRmInfo, words2) == 64 &&
                offsetof(VbVxiRmInfo, words3) == 72 && offsetof(VbVxiRmInfo, words4) == 96);
  VbLuInfo record;
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vb_igetluinfo(Garbage(0), &record), 0);
  EXPECT_EQ(record.logical_unit, 0);
  EXPECT_STREQ(record.symname, "gpib0");
  EXPECT_STREQ(record.cardname, "kestagpib32");
  EXPECT_EQ(record.values[0], QUIL_INTF_GPIB);
  EXPECT_EQ(record.values[2], 0);  // the board's own address
  EXPECT_EQ(record.values[3], 1);  // the fixture's session
  EXPECT_EQ(record.unused[0], 0x5A);  // not a field that is copied
  EXPECT_EQ(vb_igetluinfo(Garbage(7), &record), QUIL_ERR_NO_INTERFACE);

  const int32_t intf = vb_igetintfsess(Id());
  ASSERT_GT(intf, 0);
  EXPECT_EQ(vb_igetintfsess(Id()), intf);
  int16_t type = 0;
  EXPECT_EQ(vb_igetsesstype(intf, &type), 0);
  EXPECT_EQ(type, QUIL_SESS_INTF);
  int16_t pad = -1;
  EXPECT_EQ(vb_igpibbusstatus(intf, 8, &pad), 0);
  EXPECT_EQ(pad, 0);
  const char unlisten[] = "?";
  EXPECT_EQ(vb_igpibsendcmd(intf, unlisten, 1), 0);
  EXPECT_EQ(vb_iclose(Id()), 0);
  EXPECT_EQ(vb_igetsesstype(intf, &type), QUIL_ERR_INVALID_SESSION);  // closed with its device session
  id = 0;
}

// The GPIB calls of an interface session reach the board as the bus commands they stand for.
TEST_F(Frame, InterfaceCallsReachTheBoard) {
  Text address("gpib0");
  const int32_t intf = vb_iopen(address.get());
  ASSERT_GT(intf, 0);
  const int32_t s = Garbage(static_cast<int16_t>(intf));
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    std::string board_call;
  } cases[] = {
      {"igpibllo", [&] { return vb_igpibllo(s); }, "ibcmd(0,\"\\x11\")"},
      {"igpibrenctl 0", [&] { return vb_igpibrenctl(s, Garbage(0)); }, "ibsre(0,0)"},
      {"igpibrenctl 1", [&] { return vb_igpibrenctl(s, Garbage(1)); }, "ibsre(0,1)"},
      {"igpibpulseifc", [&] { return vb_igpibpulseifc(s); }, "ibsic(0)"},
      {"igpibsendcmd", [&] { return vb_igpibsendcmd(s, "?_", Garbage(2)); }, "ibcmd(0,\"?_\")"},
      {"igpibbusaddr", [&] { return vb_igpibbusaddr(s, Garbage(5)); }, "ibpad(0,5)"},
      {"itrigger", [&] { return vb_itrigger(s); }, "ibcmd(0,\"\\x08\")"},  // group execute trigger
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim::ClearCalls());
    EXPECT_EQ(c.call(), 0) << c.name;
    const auto calls = sim::CallTexts();
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.board_call), calls.end()) << c.name;
  }
  int16_t delay = 0;
  EXPECT_EQ(vb_igpibsett1delay(s, Garbage(500)), 0);
  EXPECT_EQ(vb_igpibgett1delay(s, &delay), 0);
  EXPECT_EQ(delay, 500);
  EXPECT_EQ(vb_igpibsett1delay(s, Garbage(100)), QUIL_ERR_PARAMETER);  // shorter than the bus allows
  EXPECT_EQ(vb_iclose(intf), 0);
}

}  // namespace
}  // namespace vbtest
