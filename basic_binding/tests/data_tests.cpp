// Reads, writes, formatted I/O, swaps and block moves between Basic variables and the
// instrument.
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "bus_fixture.h"

namespace vbtest {
namespace {

using Data = BusFixture;

VARIANT Value(VARTYPE vt, int64_t bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// What a Variant by value sends: the value's bytes low byte first, a string's ANSI bytes
// (embedded NULs included), an array's elements; never more than the value holds.
TEST_F(Data, WriteSendsTheVariantsBytes) {
  CComBSTR hello(u"HELLO");
  CComBSTR with_nul(std::u16string_view(u"A\0B", 3));
  Array bytes(VT_UI1, 0, 3);
  for (LONG i = 0; i < 3; ++i) bytes.Put<BYTE>(i, static_cast<BYTE>('1' + i));
  Array shorts(VT_I2, 5, 2);
  shorts.Put<SHORT>(5, 0x4241);
  shorts.Put<SHORT>(6, 0x4443);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = hello;
  VARIANT nul = text;
  nul.bstrVal = with_nul;
  struct Case {
    VARIANT value;
    int32_t count;
    std::string sent;
  } cases[] = {
      {Value(VT_UI1, 0x41), 1, "A"},
      {Value(VT_I2, 0x4241), 2, "AB"},
      {Value(VT_I4, 0x44434241), 4, "ABCD"},
      {Value(VT_I4, 0x44434241), 2, "AB"},
      {Value(VT_I2, 0x4241), 8, "AB"},
      {text, 5, "HELLO"},
      {text, 40, "HELLO"},
      {nul, 3, std::string("A\0B", 3)},
      {bytes.ByValue(VT_UI1), 3, "123"},
      {shorts.ByValue(VT_I2), 4, "ABCD"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    int32_t actual = -1;
    EXPECT_EQ(vb_iwrite(Garbage(1), Id(), c.value, c.count, Garbage(1), &actual), 0) << c.sent;
    EXPECT_EQ(actual, static_cast<int32_t>(c.sent.size())) << c.sent;
    expected.push_back(c.sent);
  }
  EXPECT_EQ(instrument->Messages(), expected);
}

TEST_F(Data, WriteModesAndRefusedTypes) {
  // Mode 2 goes through the session's buffer: nothing leaves before END.
  int32_t actual = 0;
  EXPECT_EQ(vb_iwrite(2, Id(), Value(VT_I2, 0x4241), 2, 0, &actual), 0);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(instrument->Partial(), "");
  EXPECT_EQ(vb_iwrite(2, Id(), Value(VT_UI1, 'C'), 1, 1, nullptr), 0);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"ABC"});
  // Any other mode calls nothing and says so.
  icauseerr(0, 0, 0);
  EXPECT_EQ(vb_iwrite(3, Id(), Value(VT_UI1, 'X'), 1, 1, nullptr), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  int16_t i = 7;
  struct Case {
    VARIANT value;
  } refused[] = {{Value(VT_EMPTY, 0)}, {Value(VT_DISPATCH, 0)}, {Ref(VT_I2, &i)}, {Value(VT_DATE, 0)}};
  for (const Case& c : refused) {
    icauseerr(0, 0, 0);
    EXPECT_EQ(vb_iwrite(1, Id(), c.value, 1, 1, nullptr), QUIL_ERR_PARAMETER) << c.value.vt;
    EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  }
  EXPECT_EQ(instrument->Messages().size(), 1u);
}

// A read fills the variable's own memory; a string keeps its length, starting with the bytes
// read; reason and count go back when asked for.
TEST_F(Data, ReadFillsTheVariable) {
  CComBSTR ten(u"0123456789");
  BSTR s = ten;
  instrument->Reply("ABCD");
  int16_t reason = -1;
  int32_t actual = -1;
  VARIANT sv = Ref(VT_BSTR, &s);
  ASSERT_EQ(vb_iread(Garbage(1), Id(), &sv, 4, &reason, &actual), 0);
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(reason, QUIL_TERM_MAXCNT | QUIL_TERM_END);
  EXPECT_EQ(SysStringLen(s), 10u);
  EXPECT_EQ(Str(s).substr(0, 4), u"ABCD");

  // An Integer takes two bytes, low byte first; a longer count reads no more than it holds.
  instrument->Reply(std::string("\x01\x02", 2));
  int16_t value = 0;
  VARIANT iv = Ref(VT_I2, &value);
  ASSERT_EQ(vb_iread(1, Id(), &iv, 8, &reason, &actual), 0);
  EXPECT_EQ(value, 0x0201);
  EXPECT_EQ(actual, 2);

  Array data(VT_UI1, 1, 3);
  VARIANT av = data.ByRef(VT_UI1);
  instrument->Reply("xyz");
  ASSERT_EQ(vb_iread(2, Id(), &av, 3, nullptr, nullptr), 0);  // no reason, no count: still read
  EXPECT_EQ(data.At<BYTE>(1), 'x');
  EXPECT_EQ(data.At<BYTE>(3), 'z');
  EXPECT_EQ(instrument->RepliesLeft(), 0u);

  // With a termination character the read stops after it.
  ASSERT_EQ(vb_itermchr(Id(), '\n'), 0);
  instrument->Reply("ok\nrest");
  CComBSTR eight(u"........");
  BSTR t = eight;
  VARIANT tv = Ref(VT_BSTR, &t);
  ASSERT_EQ(vb_iread(1, Id(), &tv, 8, &reason, &actual), 0);
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(reason & QUIL_TERM_CHR, QUIL_TERM_CHR);
  EXPECT_EQ(Str(t).substr(0, 3), u"ok\n");

  // Other types are refused with 5 and nothing is read.
  VARIANT by_value = Value(VT_I2, 0);
  EXPECT_EQ(vb_iread(1, Id(), &by_value, 2, nullptr, nullptr), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  // An unknown mode calls nothing; an array that cannot be reached reads nothing: both say so.
  icauseerr(0, 0, 0);
  EXPECT_EQ(vb_iread(9, Id(), &iv, 2, nullptr, nullptr), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  SAFEARRAY* none = nullptr;
  VARIANT nv = Ref(VT_ARRAY | VT_UI1, &none);
  EXPECT_EQ(vb_iread(1, Id(), &nv, 2, nullptr, nullptr), QUIL_ERR_RESOURCE);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].text, "failed getting access to array");
}

// vb_iprint lays its Variants out as a 32-bit caller's words: a Double as two words, a Single
// as its own four bytes (read with %hf), strings and arrays by address.
TEST_F(Data, PrintBuildsTheArgumentsFromVariants) {
  struct Element {
    VARIANT v;
  };
  Array longs(VT_I4, 0, 3);
  for (LONG i = 0; i < 3; ++i) longs.Put<LONG>(i, 10 * (i + 1));
  CComBSTR volt(u"VOLT");
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = volt;
  VARIANT single = Value(VT_R4, 0);
  single.fltVal = 1.5f;
  VARIANT dbl = Value(VT_R8, 0);
  dbl.dblVal = 2.5;
  const VARIANT elements[] = {Value(VT_I4, 5), dbl, single, Value(VT_I2, -2), Value(VT_BOOL, VARIANT_TRUE),
                              Value(VT_UI1, 200), Value(VT_EMPTY, 0), s, longs.ByValue(VT_I4)};
  Array values(VT_VARIANT, 0, std::size(elements));
  for (LONG i = 0; i < static_cast<LONG>(std::size(elements)); ++i) {
    VARIANT copy = elements[i];
    SafeArrayPutElement(values.psa, &i, &copy);
  }
  Text format("%ld %.1f %hf %d %d %d %d %s %,3ld");
  ASSERT_EQ(vb_iprint(2, Id(), nullptr, format.get(), &values.psa), 0);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"5 2.5 1.500000 -2 -1 200 0 VOLT 10,20,30"});

  // Mode 1 prints into the caller's string, never past its length.
  Text target(std::string(12, ' '));
  ASSERT_EQ(vb_iprint(1, 0, target.get(), format.get(), &values.psa), 0);
  EXPECT_EQ(target.str(), "5 2.5 1.5000");
  EXPECT_EQ(vb_iprint(7, Id(), nullptr, format.get(), &values.psa), 0);
  EXPECT_EQ(instrument->Messages().size(), 1u);
  EXPECT_TRUE(boxes->boxes.empty());
}

// Every string keeps its own copy until the call is over, short ones included.
TEST_F(Data, PrintPassesEveryString) {
  const char16_t* const words[] = {u"a", u"bc", u"def", u"ghij", u"k"};
  Array values(VT_VARIANT, 0, std::size(words));
  for (LONG i = 0; i < static_cast<LONG>(std::size(words)); ++i) {
    CComVariant v(words[i]);
    SafeArrayPutElement(values.psa, &i, &v);
  }
  Text format("%s %s %s %s %s");
  ASSERT_EQ(vb_iprint(2, Id(), nullptr, format.get(), &values.psa), 0);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"a bc def ghij k"});
}

TEST_F(Data, PrintComplainsAboutWhatItCannotPass) {
  Array values(VT_VARIANT, 0, 2);
  LONG i = 0;
  VARIANT unknown = Value(VT_DATE, 0);
  SafeArrayPutElement(values.psa, &i, &unknown);
  i = 1;
  VARIANT five = Value(VT_I4, 5);
  SafeArrayPutElement(values.psa, &i, &five);
  Text format("%d");
  ASSERT_EQ(vb_iprint(2, Id(), nullptr, format.get(), &values.psa), 0);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].text, "Unknown data type = 0x7");
  EXPECT_EQ(boxes->boxes[0].caption, "ERROR in IPRINTF");
  EXPECT_TRUE(boxes->boxes[0].style & MB_TASKMODAL);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"5"});  // the date took no place

  // Nineteen Doubles need 38 words: one more than the block holds.
  Array many(VT_VARIANT, 0, 19);
  for (LONG k = 0; k < 19; ++k) {
    VARIANT d = Value(VT_R8, 0);
    d.dblVal = k;
    SafeArrayPutElement(many.psa, &k, &d);
  }
  ASSERT_EQ(vb_iprint(2, Id(), nullptr, format.get(), &many.psa), 0);
  ASSERT_EQ(boxes->boxes.size(), 2u);
  EXPECT_EQ(boxes->boxes[1].text, "Too many parameters");

  SAFEARRAY* none = nullptr;
  EXPECT_EQ(vb_iprint(2, Id(), nullptr, format.get(), &none), 0);
  ASSERT_EQ(boxes->boxes.size(), 3u);
  EXPECT_EQ(boxes->boxes[2].text, "failed getting array lower bound");
}

// vb_ivprintf widens what vb_iprint passes as it is.
TEST_F(Data, VprintfPassesOneValue) {
  VARIANT single = Value(VT_R4, 0);
  single.fltVal = 1.5f;
  CComBSTR abcde(u"ABCDE");
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = abcde;
  Array shorts(VT_I2, 0, 2);
  shorts.Put<SHORT>(0, -1);
  shorts.Put<SHORT>(1, 7);
  struct Case {
    const char* format;
    VARIANT value;
    int32_t length;
    std::string sent;
  } cases[] = {
      {"%f", single, 0, "1.500000"},
      {"%d", Value(VT_I2, -3), 0, "-3"},
      {"%d", Value(VT_BOOL, VARIANT_TRUE), 0, "-1"},
      {"%u", Value(VT_UI1, 0xFF), 0, "255"},
      {"%s", s, 3, "ABC"},
      {"%s", s, 99, "ABCDE"},
      {"%,2hd", shorts.ByValue(VT_I2), 0, "-1,7"},
      {"no value", Value(VT_EMPTY, 0), 0, "no value"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    Text format(c.format);
    EXPECT_EQ(vb_ivprintf(Id(), format.get(), c.value, c.length), 0) << c.format;
    expected.push_back(c.sent);
  }
  EXPECT_EQ(instrument->Messages(), expected);
  Text format("%d");
  EXPECT_EQ(vb_ivprintf(Id(), format.get(), Value(VT_DATE, 0), 0), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
}

// Each destination takes one place; an empty one passes no address and the next keep theirs.
TEST_F(Data, ScanFillsTheDestinations) {
  VARIANT empty = Value(VT_EMPTY, 0);
  double d = 0;
  int16_t i = 0;
  CComBSTR three(u"xyz");
  BSTR s = three;
  VARIANT dv = Ref(VT_R8, &d), iv = Ref(VT_I2, &i), sv = Ref(VT_BSTR, &s);
  Text source("7 2.25 -3 abcdef");
  Text format("%d %lf %hd %s");
  EXPECT_EQ(vb_iscan(3, 0, source.get(), format.get(), &empty, &dv, &iv, &sv, &empty, &empty, &empty, &empty,
                     &empty, &empty),
            3);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(Str(s), u"abc");  // the string keeps its length

  // From the session: one message, arrays from comma-separated values.
  Array shorts(VT_I2, 0, 3);
  VARIANT av = shorts.ByRef(VT_I2);
  CComBSTR word(u"......");
  BSTR w = word;
  VARIANT wv = Ref(VT_BSTR, &w);
  instrument->Reply("4,-5,6;ab");
  Text session_format("%,3hd;%s");
  EXPECT_EQ(vb_iscan(4, Id(), nullptr, session_format.get(), &av, &wv, &empty, &empty, &empty, &empty, &empty,
                     &empty, &empty, &empty),
            2);
  EXPECT_EQ(shorts.At<SHORT>(0), 4);
  EXPECT_EQ(shorts.At<SHORT>(1), -5);
  EXPECT_EQ(shorts.At<SHORT>(2), 6);
  EXPECT_EQ(Str(w).substr(0, 3), std::u16string(u"ab\0", 3));

  // An unknown type takes no place: the destinations after it move up.
  VARIANT unknown = Value(VT_DATE | VT_BYREF, 0);
  Text shifted_source("8.5 4");
  Text shifted_format("%lf %hd");
  EXPECT_EQ(vb_iscan(3, 0, shifted_source.get(), shifted_format.get(), &unknown, &dv, &iv, &empty, &empty, &empty,
                     &empty, &empty, &empty, &empty),
            2);
  EXPECT_EQ(d, 8.5);
  EXPECT_EQ(i, 4);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].text, "Unknown data type = 0x4007");
  EXPECT_EQ(boxes->boxes[0].caption, "ERROR in ISCANF");
  EXPECT_EQ(vb_iscan(5, 0, source.get(), format.get(), &dv, &empty, &empty, &empty, &empty, &empty, &empty, &empty,
                     &empty, &empty),
            0);
}

TEST_F(Data, VscanfFillsOneDestination) {
  Array shorts(VT_I2, 1, 3);
  VARIANT av = shorts.ByRef(VT_I2);
  instrument->Reply("4,5,6");
  Text format("%,3d");
  EXPECT_EQ(vb_ivscanf(Id(), format.get(), &av, 0), 1);
  EXPECT_EQ(shorts.At<SHORT>(1), 4);
  EXPECT_EQ(shorts.At<SHORT>(2), 5);
  EXPECT_EQ(shorts.At<SHORT>(3), 6);

  Array doubles(VT_R8, 0, 2);
  VARIANT dv = doubles.ByRef(VT_R8);
  instrument->Reply("0.5,-1e3");
  Text dformat("%,2lf");
  EXPECT_EQ(vb_ivscanf(Id(), dformat.get(), &dv, 0), 1);
  EXPECT_EQ(doubles.At<double>(0), 0.5);
  EXPECT_EQ(doubles.At<double>(1), -1000.0);

  // A string is replaced by the text scanned, whatever its length was.
  CComBSTR old(u"x");
  BSTR s = old.Detach();
  VARIANT sv = Ref(VT_BSTR, &s);
  instrument->Reply("hello world");
  Text sformat("%s");
  EXPECT_EQ(vb_ivscanf(Id(), sformat.get(), &sv, 1), 1);
  EXPECT_EQ(Str(s), u"hello");
  SysFreeString(s);

  LONG l = 0;
  VARIANT lv = Ref(VT_I4, &l);
  instrument->Reply("-42");
  Text lformat("%d");
  EXPECT_EQ(vb_ivscanf(Id(), lformat.get(), &lv, 0), 1);
  EXPECT_EQ(l, -42);

  VARIANT byte_array = shorts.ByRef(VT_UI1);
  EXPECT_EQ(vb_ivscanf(Id(), lformat.get(), &byte_array, 0), 0);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
}

TEST_F(Data, SwapReversesEachElementWithinTheDataOnly) {
  int16_t i = 0x0102;
  LONG l = 0x01020304;
  Array shorts(VT_I2, 0, 2);
  shorts.Put<SHORT>(0, 0x0102);
  shorts.Put<SHORT>(1, 0x0304);
  VARIANT iv = Ref(VT_I2, &i), lv = Ref(VT_I4, &l), av = shorts.ByRef(VT_I2);
  EXPECT_EQ(vb_iswap(&iv, 2, Garbage(2)), 0);
  EXPECT_EQ(i, 0x0201);
  EXPECT_EQ(vb_iswap(&lv, 4, 4), 0);
  EXPECT_EQ(l, 0x04030201);
  EXPECT_EQ(vb_iswap(&av, 4, 2), 0);
  EXPECT_EQ(shorts.At<SHORT>(0), 0x0201);
  EXPECT_EQ(shorts.At<SHORT>(1), 0x0403);
  EXPECT_EQ(vb_iswap(&lv, 4, 2), 0);
  EXPECT_EQ(l, 0x03040102);

  double d = 1.0;
  VARIANT dv = Ref(VT_R8, &d);
  EXPECT_EQ(vb_iswap(&dv, 9, 8), 0);
  EXPECT_EQ(d, 1.0);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].text, "Requested size (9) larger than actual size (8).  No swapping performed.");
  EXPECT_EQ(boxes->boxes[0].caption, "ERROR in ISWAP");
}

TEST_F(Data, ServantsAreRefusedAboveTheirLimit) {
  Array list(VT_I4, 0, 4);
  list.Put<LONG>(0, 77);
  icauseerr(0, 0, 0);
  EXPECT_EQ(vb_ivxiservants(Id(), 256, &list.psa), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_igeterrno(), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_ivxiservants(Id(), 255, &list.psa), QUIL_ERR_UNSUPPORTED);  // no VXI here
  EXPECT_EQ(list.At<LONG>(0), 77);
}

TEST_F(Data, BlockMoveBetweenLocalVariables) {
  CComBSTR abcd(u"ABCD");
  BSTR s = abcd;
  Array bytes(VT_UI1, 0, 4);
  VARIANT sv = Ref(VT_BSTR, &s), bv = bytes.ByRef(VT_UI1);
  ASSERT_EQ(vb_iblockmovex(Id(), 0, &sv, 8, 1, 0, &bv, 8, 1, 4, 0), 0);
  EXPECT_EQ(bytes.At<BYTE>(0), 'A');
  EXPECT_EQ(bytes.At<BYTE>(3), 'D');

  // Into a string, every other byte, swapped 16-bit elements.
  Array words(VT_I2, 0, 2);
  words.Put<SHORT>(0, 0x4142);
  words.Put<SHORT>(1, 0x4344);
  CComBSTR target(u"....");
  BSTR t = target;
  VARIANT wv = words.ByRef(VT_I2), tv = Ref(VT_BSTR, &t);
  ASSERT_EQ(vb_iblockmovex(Id(), 0, &wv, 16, 1, 0, &tv, 16, 1, 2, Garbage(1)), 0);
  EXPECT_EQ(Str(t), u"ABCD");

  // A move that would run past the variable is refused.
  int16_t small = 0;
  VARIANT small_v = Ref(VT_I2, &small);
  EXPECT_EQ(vb_iblockmovex(Id(), 0, &bv, 8, 1, 0, &small_v, 8, 1, 3, 0), QUIL_ERR_PARAMETER);
  EXPECT_EQ(small, 0);
}

TEST_F(Data, BlockMoveOffsetsThatCannotBeUsed) {
  int16_t i = 0;
  double d = 0;
  VARIANT value = Value(VT_I2, 4), iv = Ref(VT_I2, &i), dv = Ref(VT_R8, &d);
  struct Case {
    int32_t handle;
    VARIANT* offset;
    int32_t rc;
    const char* box;
  } cases[] = {
      {0, &value, QUIL_ERR_PARAMETER, "Can't use value parameter as local memory pointer!"},
      {3, &dv, QUIL_ERR_PARAMETER, "Can't use Real's as VXI offsets!"},
      {3, &value, QUIL_ERR_UNSUPPORTED, nullptr},  // a mapped space: none can exist here
  };
  for (const Case& c : cases) {
    boxes->boxes.clear();
    icauseerr(0, 0, 0);
    EXPECT_EQ(vb_iblockmovex(Id(), c.handle, c.offset, 16, 1, 0, &iv, 16, 1, 1, 0), c.rc);
    EXPECT_EQ(vb_igeterrno(), c.rc);
    if (c.box) {
      ASSERT_EQ(boxes->boxes.size(), 1u);
      EXPECT_EQ(boxes->boxes[0].text, c.box);
      EXPECT_EQ(boxes->boxes[0].caption, "ERROR in IBLOCKMOVEX");
    } else {
      EXPECT_TRUE(boxes->boxes.empty());
    }
  }
}

// A message box whose host throws: the exports are C entry points, so the exception ends the
// call with the library's system error instead of leaving it.
struct ThrowingAnswerer : vlr::win::ModalAnswerer {
  LONG_PTR Answer(vlr::win::ModalRequest&) override { throw std::runtime_error("the host refuses dialogs"); }
};

TEST_F(Data, NothingThrownInsideLeavesAnExport) {
  vlr::win::ScopedModalAnswerer throwing{std::make_shared<ThrowingAnswerer>()};
  Array values(VT_VARIANT, 0, 1);
  LONG i = 0;
  VARIANT unknown = Value(VT_DATE, 0);
  SafeArrayPutElement(values.psa, &i, &unknown);
  SAFEARRAY* none = nullptr;
  VARIANT no_array;
  VariantInit(&no_array);
  no_array.vt = VT_ARRAY | VT_BYREF | VT_UI1;
  no_array.pparray = &none;
  VARIANT date = Value(VT_DATE, 0);
  Text format("%d");
  struct Case {
    const char* call;
    std::function<int32_t()> run;
  } cases[] = {
      {"vb_iprint", [&] { return vb_iprint(2, Id(), nullptr, format.get(), &values.psa); }},
      {"vb_iread", [&] { return vb_iread(1, Id(), &no_array, 2, nullptr, nullptr); }},
      {"vb_iscan", [&] {
         return vb_iscan(3, Id(), format.get(), format.get(), &date, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
       }},
      {"vb_iswap", [&] { return vb_iswap(&date, 2, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    int32_t rc = 0;
    EXPECT_NO_THROW(rc = c.run());
    EXPECT_EQ(rc, QUIL_ERR_SYSTEM);
  }
}

}  // namespace
}  // namespace vbtest
