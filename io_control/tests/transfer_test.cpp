// Data transfer: command text and replies, raw bytes, IEEE 488.2 definite-length blocks both
// ways with the control's byte-order and element rules, and the address search; each against a
// scripted instrument on the simulated GPIB bus.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fake_session.h"
#include "io_control_fixture.h"

namespace {

using Step = sim::ScriptedListener::Step;

class TransferTest : public IoControlTest {
 protected:
  // An instrument at pad 9 that the control is pointed at but not connected to.
  std::shared_ptr<sim::ScriptedListener> Scripted(std::vector<Step> steps) {
    auto i = Instrument(9, std::move(steps));
    EXPECT_EQ(control->put_Address(B("GPIB0::9::INSTR")), S_OK);
    return i;
  }
  static SAFEARRAY* Shorts(std::vector<SHORT> v, LONG lower = 0) {
    SAFEARRAYBOUND b{static_cast<ULONG>(v.size()), lower};
    SAFEARRAY* a = SafeArrayCreate(VT_I2, 1, &b);
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, v.data(), v.size() * 2);
    SafeArrayUnaccessData(a);
    return a;
  }
  // A definite-length block of 16-bit big-endian values.
  static std::string BigEndianBlock(const std::vector<SHORT>& v) {
    std::string bytes;
    for (SHORT x : v) {
      bytes.push_back(static_cast<char>(static_cast<unsigned short>(x) >> 8));
      bytes.push_back(static_cast<char>(x & 0xFF));
    }
    const std::string n = std::to_string(bytes.size());
    return "#" + std::to_string(n.size()) + n + bytes + "\n";
  }
  static std::vector<double> Values(const VARIANT& v) {
    std::vector<double> out;
    if (!(v.vt & VT_ARRAY)) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      CComVariant e;
      e.vt = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
      SafeArrayGetElement(v.parray, &i, &e.bVal);
      CComVariant d;
      VariantChangeType(&d, &e, 0, VT_R8);
      out.push_back(d.dblVal);
    }
    return out;
  }
};

TEST_F(TransferTest, TextGoesOutAndRepliesComeBackConnectingFirst) {
  auto i = Scripted({{"*IDN?", "VELORIN,6261A,0,1.0\n"}, {":FREQ?", "+1.000000000E+03\n"}});
  ASSERT_EQ(control->Output(B("*IDN?")), S_OK) << TakeError().description;
  EXPECT_TRUE(Connected()) << "the first transfer connects to Address";
  CComVariant text;
  ASSERT_EQ(control->Enter(&text, nullptr), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Text(text.bstrVal), "VELORIN,6261A,0,1.0\n");
  ASSERT_EQ(control->Output(B(":FREQ?")), S_OK);
  CComVariant number(0.0);
  CComBSTR k(u"K");
  ASSERT_EQ(control->Enter(&number, &k.m_str), S_OK);
  EXPECT_EQ(number.vt, VT_R8);
  EXPECT_EQ(number.dblVal, 1000.0);
  EXPECT_EQ(i->Problems(), "");
}

TEST_F(TransferTest, EnterWithoutAFormatPassesAnEmptyOne) {
  CFakeSession* fake = nullptr;
  CComPtr<IVlrIOSession> io = CFakeSession::Make(&fake);
  ASSERT_EQ(control->putref_IO(io), S_OK);
  fake->calls.clear();
  CComVariant r;
  ASSERT_EQ(control->Enter(&r, nullptr), S_OK);
  CComBSTR f(u"I2BE");
  ASSERT_EQ(control->Enter(&r, &f.m_str), S_OK);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"Enter ''", "Enter 'I2BE'"}));
}

TEST_F(TransferTest, RawBytesGoBothWaysWithTheArraysCount) {
  auto i = Scripted({{"HELLO", ""}, {"SEND?", "WXYZ"}, {"SHORT?", "AB"}});
  SAFEARRAYBOUND b{5, 5};  // bounds 5 to 9
  CComVariant out;
  out.vt = VT_ARRAY | VT_UI1;
  out.parray = SafeArrayCreate(VT_UI1, 1, &b);
  std::memcpy(out.parray->pvData, "HELLO", 5);
  ASSERT_EQ(control->WriteBytes(&out.parray), S_OK) << TakeError().description;
  ASSERT_EQ(control->Output(B("SEND?")), S_OK);
  CComVariant got;
  ASSERT_EQ(control->ReadBytes(4, &got), S_OK) << TakeError().description;
  ASSERT_EQ(got.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(std::string(static_cast<const char*>(got.parray->pvData), 4), "WXYZ");
  // Through the real session too the array counts from 1; a short read stays short.
  auto bounds = [](const VARIANT& v) {
    LONG lo = -9, hi = -9;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    return std::make_pair(lo, hi);
  };
  EXPECT_EQ(bounds(got), std::make_pair(LONG{1}, LONG{4}));
  ASSERT_EQ(control->Output(B("SHORT?")), S_OK);
  CComVariant shorter;
  ASSERT_EQ(control->ReadBytes(4, &shorter), S_OK) << TakeError().description;
  ASSERT_EQ(shorter.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(bounds(shorter), std::make_pair(LONG{1}, LONG{2}));
  EXPECT_EQ(std::string(static_cast<const char*>(shorter.parray->pvData), 2), "AB");
  EXPECT_EQ(i->Problems(), "");
}

TEST_F(TransferTest, ReadBytesHandsTheSessionAnArrayFromOneAndRefusesLessThanOne) {
  CFakeSession* fake = nullptr;
  CComPtr<IVlrIOSession> io = CFakeSession::Make(&fake);
  ASSERT_EQ(control->putref_IO(io), S_OK);
  fake->calls.clear();
  CComVariant got;
  ASSERT_EQ(control->ReadBytes(4, &got), S_OK);
  EXPECT_EQ(fake->calls, std::vector<std::string>{"ReadBytes 4 into 1 to 4"});
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(got.parray, 1, &lo);
  SafeArrayGetUBound(got.parray, 1, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 4);
  CComVariant none;
  EXPECT_TRUE(FAILED(control->ReadBytes(0, &none)));
  EXPECT_EQ(TakeError().context, 750u);
  EXPECT_EQ(fake->calls.size(), 1u) << "nothing read";
}

TEST_F(TransferTest, WriteIEEEBlockSendsCommandAndBlockInOneWrite) {
  struct Case {
    IOControl_ByteOrder order;
    std::string expected;
  } cases[] = {
      {IOControl_BigEndian, std::string("DATA #14\x00\x01\xFF\xFE", 12)},
      {IOControl_LittleEndian, std::string("DATA #14\x01\x00\xFE\xFF", 12)},
  };
  std::vector<Step> steps;
  for (const Case& c : cases) steps.push_back({c.expected, ""});
  auto i = Scripted(steps);
  for (const Case& c : cases) {
    CComVariant data;
    data.vt = VT_ARRAY | VT_I2;
    data.parray = Shorts({1, -2});
    IOControl_BlockType size = IOControl_Short;
    ASSERT_EQ(control->WriteIEEEBlock(B("DATA "), data, c.order, &size), S_OK) << TakeError().description;
    EXPECT_EQ(size, IOControl_Short) << "passed by reference, never changed";
  }
  EXPECT_EQ(i->Problems(), "");
}

TEST_F(TransferTest, ReadIEEEBlockPlacesTheElementsAsTheCallersVariableAllows) {
  const std::vector<SHORT> fifty = [] {
    std::vector<SHORT> v;
    for (int k = 0; k < 50; ++k) v.push_back(static_cast<SHORT>(k * 100 - 2000));
    return v;
  }();
  const std::vector<SHORT> thousand(1000, 7);
  auto i = Scripted({{"A?", BigEndianBlock({258, -3})},
                     {"B?", BigEndianBlock({258, -3})},
                     {"C?", BigEndianBlock({258, -3})},
                     {"D?", BigEndianBlock(fifty)},
                     {"E?", BigEndianBlock(thousand)},
                     {"F?", BigEndianBlock({1})},
                     {"G?", BigEndianBlock({258})}});
  auto read = [&](const char* query, VARIANT* into, IOControl_ByteOrder order = IOControl_BigEndian) {
    EXPECT_EQ(control->Output(B(query)), S_OK);
    return control->ReadIEEEBlock(into, order, IOControl_Short);
  };

  // An empty variable takes the reader's whole array.
  CComVariant empty;
  ASSERT_EQ(read("A?", &empty), S_OK) << TakeError().description;
  EXPECT_EQ(empty.vt, VT_ARRAY | VT_I2);
  EXPECT_EQ(Values(empty), (std::vector<double>{258, -3}));

  // A dynamic array of the same type without elements takes it whole; one of another type is
  // dimensioned to the data's bounds and filled with conversion.
  CComVariant same;
  same.vt = VT_ARRAY | VT_I2;
  same.parray = SafeArrayCreateVector(VT_I2, 0, 0);
  ASSERT_EQ(read("B?", &same), S_OK) << TakeError().description;
  EXPECT_EQ(Values(same), (std::vector<double>{258, -3}));
  CComVariant doubles;
  doubles.vt = VT_ARRAY | VT_R8;
  doubles.parray = SafeArrayCreateVector(VT_R8, 0, 0);
  ASSERT_EQ(read("C?", &doubles), S_OK) << TakeError().description;
  EXPECT_EQ(doubles.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(Values(doubles), (std::vector<double>{258, -3}));

  // 50 elements into bounds 1 to 100: 1 to 50 filled, the rest as they were.
  CComVariant fixed;
  fixed.vt = VT_ARRAY | VT_I4;
  SAFEARRAYBOUND hundred{100, 1};
  fixed.parray = SafeArrayCreate(VT_I4, 1, &hundred);
  for (LONG k = 1; k <= 100; ++k) {
    LONG v = -1;
    SafeArrayPutElement(fixed.parray, &k, &v);
  }
  ASSERT_EQ(read("D?", &fixed), S_OK) << TakeError().description;
  std::vector<double> expected(fifty.begin(), fifty.end());
  expected.resize(100, -1);
  EXPECT_EQ(Values(fixed), expected);

  // 1000 elements into bounds 0 to 99: refused, the array left as it was.
  CComVariant small;
  small.vt = VT_ARRAY | VT_I2;
  small.parray = Shorts(std::vector<SHORT>(100, 9));
  EXPECT_EQ(read("E?", &small), kErrArrayTooSmall);
  Raised e = TakeError();
  EXPECT_EQ(e.description,
            "The fixed-size array that was passed in is not big enough for the number of elements received: 1000");
  EXPECT_EQ(e.source, "VelorinGenericIOLib.Vlr6261A");
  EXPECT_EQ(e.context, 750u);
  EXPECT_EQ(Values(small), std::vector<double>(100, 9));

  // A variable holding a number can take no array.
  CComVariant five(static_cast<LONG>(5));
  EXPECT_EQ(read("F?", &five), kErrArrayUnusable);
  e = TakeError();
  EXPECT_EQ(e.description.size(), 142u);
  EXPECT_EQ(five.vt, VT_I4);
  EXPECT_EQ(five.lVal, 5);

  // Little-endian data is not swapped: 258 sent big-endian reads as 513.
  CComVariant unswapped;
  ASSERT_EQ(read("G?", &unswapped, IOControl_LittleEndian), S_OK);
  EXPECT_EQ(Values(unswapped), (std::vector<double>{513}));
  EXPECT_EQ(i->Problems(), "");
}

TEST_F(TransferTest, FindInstrumentAddressesListsMatchesWithoutConnecting) {
  Instrument(11, {});
  Instrument(12, {});
  CComPtr<IDispatch> found;
  ASSERT_EQ(control->FindInstrumentAddresses(B("GPIB0::1?*"), &found), S_OK) << TakeError().description;
  CComPtr<_VlrAddressCollection> list = CComPtr<_VlrAddressCollection>::from(found.get());
  ASSERT_TRUE(list);
  LONG n = 0;
  list->Count(&n);
  ASSERT_EQ(n, 2);
  CComVariant first(1L), second;
  ASSERT_EQ(list->Item(&first, &second), S_OK);
  EXPECT_EQ(Text(second.bstrVal), "GPIB0::11::INSTR");
  CComVariant key(CComBSTR(u"gpib0::12::instr")), by_key;
  ASSERT_EQ(list->Item(&key, &by_key), S_OK);
  EXPECT_EQ(Text(by_key.bstrVal), "GPIB0::12::INSTR");
  CComVariant duplicate(CComBSTR(u"GPIB0::11::INSTR"));
  EXPECT_EQ(list->Add(&duplicate, &duplicate, nullptr, nullptr), static_cast<HRESULT>(0x800A01C9));
  EXPECT_FALSE(Session());
}

TEST_F(TransferTest, FindInstrumentAddressesListsAnAddressFoundTwiceOnce) {
  // Two listed ports whose names differ only in case: one key for the collection.
  ::setenv("VLR_IO_RESOURCES", "ASRL/dev/vlrfindA::INSTR;ASRL/dev/VLRFINDA::INSTR;ASRL/dev/vlrfindB::INSTR", 1);
  CComPtr<IDispatch> found;
  const HRESULT hr = control->FindInstrumentAddresses(B("ASRL/dev/vlrfind*"), &found);
  ::unsetenv("VLR_IO_RESOURCES");
  ASSERT_EQ(hr, S_OK) << TakeError().description;
  CComPtr<_VlrAddressCollection> list = CComPtr<_VlrAddressCollection>::from(found.get());
  ASSERT_TRUE(list);
  LONG n = 0;
  list->Count(&n);
  ASSERT_EQ(n, 2);
  CComVariant first(1L), second(2L), a, b;
  ASSERT_EQ(list->Item(&first, &a), S_OK);
  ASSERT_EQ(list->Item(&second, &b), S_OK);
  EXPECT_EQ(Text(a.bstrVal), "ASRL/dev/vlrfindA::INSTR");
  EXPECT_EQ(Text(b.bstrVal), "ASRL/dev/vlrfindB::INSTR");
}

}  // namespace
