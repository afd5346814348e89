// Find lists the user's instruments and the ports that exist, and sends nothing while it looks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "app_settings.h"
#include "codepage.h"
#include "io_manager.h"
#include "scpi_responder.h"
#include "io_test_helpers.h"

namespace {

using namespace vlr::io_test;

// Runs one search and returns the addresses in the order the list gives them, so callers can
// compare whole vectors and thereby check order and duplicates too. The checks here do not stop
// the test; a failed call is recorded and shows up again as a wrong or missing address.
std::vector<std::string> Found(IVlrIOManager* m, const char16_t* pattern) {
  CComPtr<IVlrIOSessions> list;
  EXPECT_EQ(m->Find(CComBSTR(pattern), &list), S_OK);
  std::vector<std::string> r;
  // EXPECT_EQ carries on after a failure, so a null list has to be caught before it is used below.
  if (!list) return r;
  LONG n = 0;
  list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IVlrIOSession> s;
    CComVariant index(i);
    EXPECT_EQ(list->get_Item(index, &s), S_OK);
    CComBSTR a;
    s->get_Address(&a);
    r.push_back(Text(a));
  }
  return r;
}

bool Contains(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class Finding : public ::testing::Test {
 protected:
  void SetUp() override {
    CComObject<CVlrIOManager>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrIOManager>::CreateInstance(&p), S_OK);
    // CreateInstance hands back an object with no references yet; this assignment takes the first
    // one, and the smart pointer then keeps the object alive for the test.
    manager = p;
  }
  CComPtr<IVlrIOManager> manager;
};

// Both sources feed one result. The environment text separates entries with semicolons and a
// newline, and mixes in lower case, a missing suffix and an entry that is no address.
TEST_F(Finding, ListedInstrumentsByPatternFromTheEnvironmentAndTheSettings) {
  ::setenv("VLR_IO_RESOURCES",
           "tcpip0::127.0.0.1::5025::socket; GPIB0::10::INSTR;not an address;COM7@/dev/pts/9\nGPIB0::22;"
           "TCPIP0::gen.example.com::inst0::INSTR",
           1);
  // GPIB0::10::INSTR is also in the environment text, which sets up the duplicate check at the
  // end.
  ASSERT_EQ(SaveSetting(u"VlrIOUtils", u"Settings", u"Resources", u"USB0::0x1234::0x5678::SN1::INSTR;GPIB0::10::INSTR"),
            ERROR_SUCCESS);
  // The lower-case entry comes back in upper case, and the entries keep their order from the
  // environment text.
  EXPECT_EQ(Found(manager, u"TCPIP*"),
            (std::vector<std::string>{"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::gen.example.com::inst0::INSTR"}));
  EXPECT_EQ(Found(manager, u"GPIB*"), (std::vector<std::string>{"GPIB0::10::INSTR", "GPIB0::22::INSTR"}));
  std::vector<std::string> usb = Found(manager, u"USB*");
  // The listed address lacks an interface number and gains 0 before INSTR. USB and COM use
  // Contains, not equality, because the machine running the test may have ports of its own.
  EXPECT_TRUE(Contains(usb, "USB0::0x1234::0x5678::SN1::0::INSTR"));
  std::vector<std::string> com = Found(manager, u"COM*");
  // COM7@/dev/pts/9 is reported by its name alone, without the device path.
  EXPECT_TRUE(Contains(com, "COM7"));
  std::vector<std::string> all = Found(manager, u"?*");
  for (const char* listed : {"TCPIP0::127.0.0.1::5025::SOCKET", "GPIB0::10::INSTR", "COM7", "GPIB0::22::INSTR",
                             "USB0::0x1234::0x5678::SN1::0::INSTR"})
    EXPECT_TRUE(Contains(all, listed)) << listed;
  EXPECT_FALSE(Contains(all, "not an address"));
  // Contains would accept a repeat, so the count shows that an address named by both sources is
  // listed once.
  EXPECT_EQ(std::count(all.begin(), all.end(), "GPIB0::10::INSTR"), 1);
}

TEST_F(Finding, FindingSendsNothingAndAFoundSessionOpensWhenUsed) {
  ScpiResponder inst;
  inst.Answer("*IDN?", "Velorin,81470A,0,1.0\n");
  ::setenv("VLR_IO_RESOURCES", inst.Address().c_str(), 1);
  CComPtr<IVlrIOSessions> list;
  ASSERT_EQ(manager->Find(CComBSTR(u"TCPIP*"), &list), S_OK);
  LONG n = 0;
  ASSERT_EQ(list->get_Count(&n), S_OK);
  // The settings text saved by the other test holds no TCPIP entry, so it cannot add to this
  // count.
  ASSERT_EQ(n, 1);
  // This must come before Query, the first call here that is meant to send anything.
  EXPECT_TRUE(inst.Messages().empty());
  EXPECT_EQ(inst.Raw(), "");

  CComPtr<IVlrIOSession> s;
  ASSERT_EQ(list->get_Item(CComVariant(static_cast<LONG>(0)), &s), S_OK);
  CComVariant reply;
  ASSERT_EQ(s->Query(CComVariant(CComBSTR(u"*IDN?")), &reply), S_OK);
  EXPECT_EQ(Text(reply.bstrVal), "Velorin,81470A,0,1.0\n");

  CComPtr<IVlrIOSession> none;
  // Indexes start at zero, so with one session index 1 is already past the end.
  EXPECT_EQ(list->get_Item(CComVariant(static_cast<LONG>(1)), &none), DISP_E_BADINDEX);
  CComPtr<IUnknown> e;
  ASSERT_EQ(list->get__NewEnum(&e), S_OK);
  CComPtr<IEnumVARIANT> items = CComPtr<IEnumVARIANT>::from(e.get());
  ASSERT_TRUE(items);
  CComVariant first;
  ULONG got = 0;
  EXPECT_EQ(items->Next(1, &first, &got), S_OK);
  EXPECT_EQ(first.vt, VT_DISPATCH);
  CComVariant past;
  // The enumerator had one item and has given it; S_FALSE means fewer items came back than were
  // asked for.
  EXPECT_EQ(items->Next(1, &past, &got), S_FALSE);
}

TEST_F(Finding, OpeningThroughTheManager) {
  ScpiResponder inst;
  inst.Answer("*IDN?", "Velorin,81430A,0,1.0\n");
  CComPtr<IVlrIOSession> s;
  ASSERT_EQ(manager->Open(CComBSTR(from_ansi(inst.Address()).c_str()), &s), S_OK);
  CComVariant reply;
  ASSERT_EQ(s->Query(CComVariant(CComBSTR(u"*IDN?")), &reply), S_OK);
  EXPECT_EQ(Text(reply.bstrVal), "Velorin,81430A,0,1.0\n");
  CComPtr<IVlrIOSession> bad;
  // A GPIB primary address runs from 0 to 30, so 99 is refused as an argument and the output
  // pointer stays null.
  EXPECT_EQ(manager->Open(CComBSTR(u"GPIB0::99::INSTR"), &bad), E_INVALIDARG);
  EXPECT_FALSE(bad);
}

}  // namespace
