// The exports that carry data between Basic variables and the library: unformatted reads and
// writes, formatted printing and scanning built from Variants, byte swapping, the VXI servant
// list and block moves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "export_table.h"
#include "taskmem.h"
#include "vb_support.h"
#include "vbquil32.h"

using vbquil::AnsiCopy;
using vbquil::ArrayAccess;
using vbquil::Box;
using vbquil::Raise;
using vbquil::ScalarSize;
using vbquil::Widen;
using vbquil::WordBlock;

namespace {

// Moves data between Basic Variants and the raw memory the instrument library works on. Each
// export widens its 16-bit arguments, picks or builds a buffer by the Variant's type, calls the
// library by ordinal through VB_CALL and copies results back where a temporary stood in. Formatted
// calls pack values or pointers into a WordBlock. Strings go through ANSI temporaries, arrays
// through ArrayAccess or element by element, and whatever the library is pointed at must outlive
// the call. The exports are C entry points, so a catch around each body turns exceptions into
// result codes.
constexpr VARTYPE kTypeMask = VT_TYPEMASK;

// Message texts are cut at 511 characters, as snprintf stops at the buffer and still ends it with
// a NUL. The values pass through C varargs, so each must match its conversion exactly; hence the
// casts to long at the callers.
std::string Printf(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Array element types the formatted calls take.
bool FormattedArrayType(VARTYPE element) {
  return element == VT_I2 || element == VT_I4 || element == VT_R4 || element == VT_R8 || element == VT_BOOL;
}

// A temporary that could not be made: the export's message, error 9 (on no session when
// session is 0, none raised when it is -1) and its result.
int32_t OutOfMemory(const char* text, const char* caption, int32_t session, int32_t result, bool plain = false) {
  // The message box is the host's: whatever it throws stays here, as the export is a C entry point.
  try {
    Box(text, caption, plain);
  } catch (...) {
  }
  if (session >= 0) Raise(session, QUIL_ERR_RESOURCE);
  return result;
}

// Anything else thrown inside an export (a message box's host, a conversion) ends the call with
// the library's system error instead of leaving the C entry point.
int32_t Unexpected(int32_t session) {
  // A negative session raises nothing; vb_iswap passes -1 because it has no session to raise on.
  if (session >= 0) Raise(session, QUIL_ERR_SYSTEM);
  return QUIL_ERR_SYSTEM;
}

// Reads the last error while building the text, so it has to be called directly after the failed
// conversion, before another system call can change that error.
std::string ConversionFailed(const char* tail = "") {
  return Printf("ANSI to Unicode conversion failed (GetLastError()=%ld)%s", static_cast<long>(GetLastError()), tail);
}

}  // namespace

extern "C" {

// Chooses the target by the Variant's type: a scalar or array is read straight into the caller's
// memory, a string into an ANSI temporary that is converted afterwards. Reason and count are
// written back whatever the library answers, but a call refused before it reaches the library
// leaves them untouched.
int32_t vb_iread(VbInt mode, VbInt id, VARIANT* buffer, int32_t count, int16_t* reason, int32_t* actual) try {
  static const char kCaption[] = "ERROR in IREAD";
  const int32_t session = Widen(id);
  const VARTYPE vt = buffer ? buffer->vt : VARTYPE{VT_EMPTY};
  const VARTYPE base = vt & kTypeMask;
  void* memory = nullptr;
  size_t capacity = 0;
  std::string temp;
  std::unique_ptr<ArrayAccess> array;
  BSTR string = nullptr;
  // ScalarSize doubles as the type test: a size of zero means the type is not one that can be read
  // into.
  if ((vt & VT_BYREF) && !(vt & VT_ARRAY) && ScalarSize(base)) {
    memory = buffer->byref;
    capacity = ScalarSize(base);
  } else if (vt == (VT_BSTR | VT_BYREF)) {
    string = *buffer->pbstrVal;
    // Sized by the string's bytes, two for each character, so it is larger than the capacity set
    // below. A 10-character string gets 21 bytes here and a capacity of 10.
    temp.assign(SysStringByteLen(string) + 1, '\0');
    memory = temp.data();
    // One ANSI byte becomes one character, and the string keeps its length.
    capacity = SysStringLen(string);
  } else if (vt == (VT_ARRAY | VT_BYREF | base) && ScalarSize(base)) {
    // Keeps the array accessible until the function returns, which is why it is held outside this
    // branch.
    array = std::make_unique<ArrayAccess>(*buffer->pparray);
    if (!array->data()) {
      Box("failed getting access to array", kCaption);
      return QUIL_ERR_RESOURCE;
    }
    memory = array->data();
    capacity = array->bytes();
  } else {
    Raise(session, QUIL_ERR_PARAMETER);
    return QUIL_ERR_PARAMETER;
  }
  // A count beyond the variable reads no further than the variable reaches.
  const uint32_t want = static_cast<uint32_t>(std::min<size_t>(static_cast<uint32_t>(count), capacity));
  int32_t why = 0;
  uint32_t got = 0;
  int32_t rc = 0;
  switch (Widen(mode)) {
    case 1: rc = VB_CALL(iread, "vb_iread", 0)(session, memory, want, &why, &got); break;
    case 2: rc = VB_CALL(ifread, "vb_iread", 1)(session, memory, want, &why, &got); break;
    default: Raise(session, QUIL_ERR_PARAMETER); return QUIL_ERR_PARAMETER;
  }
  if (reason) *reason = static_cast<int16_t>(why);
  if (actual) *actual = static_cast<int32_t>(got);
  // A read that brought no bytes leaves the caller's string as it was. A failed conversion is
  // shown in a message box but does not change the result, which stays the library's own.
  if (string && got > 0 && !vbquil::AnsiIntoString(string, temp.data(), got)) {
    Box(Printf("ANSI to Unicode conversion failed (GetLastError()=%ld)\niread(%d,0x%lx,%ld,%d,%ld) returned %d.",
               static_cast<long>(GetLastError()), session, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(memory)),
               static_cast<long>(count), why, static_cast<long>(got), rc),
        kCaption);
  }
  return rc;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed", "ERROR in IREAD", 0, 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Takes the Variant by value and accepts plain scalars, strings and arrays, not references. All
// three end up as an address and a byte count, so the two library calls below need not know the
// type.
int32_t vb_iwrite(VbInt mode, VbInt id, VARIANT buffer, int32_t count, VbInt end, int32_t* actual) try {
  static const char kCaption[] = "ERROR in IWRITE";
  const int32_t session = Widen(id);
  const VARTYPE base = buffer.vt & kTypeMask;
  const void* memory = nullptr;
  size_t available = 0;
  // The ANSI copy and the array access live at function level because the address passed to the
  // library points into one of them until the call returns.
  AnsiCopy ansi;
  std::unique_ptr<ArrayAccess> array;
  if (!(buffer.vt & (VT_BYREF | VT_ARRAY)) && ScalarSize(base)) {
    memory = &buffer.llVal;  // the value as the Variant holds it, low byte first
    available = ScalarSize(base);
  } else if (buffer.vt == VT_BSTR) {
    ansi = vbquil::ToAnsi(buffer.bstrVal);
    if (!ansi.ok) Box("Unicode to ANSI conversion failed", kCaption);
    memory = ansi.bytes.data();
    available = ansi.length;
  } else if (buffer.vt == (VT_ARRAY | base) && ScalarSize(base)) {
    array = std::make_unique<ArrayAccess>(buffer.parray);
    if (!array->data()) {
      Box("failed getting access to array", kCaption);
      return QUIL_ERR_RESOURCE;
    }
    memory = array->data();
    available = array->bytes();
  } else {
    Raise(session, QUIL_ERR_PARAMETER);
    return QUIL_ERR_PARAMETER;
  }
  // Nothing past the value or the string's own bytes is sent.
  const uint32_t send = static_cast<uint32_t>(std::min<size_t>(static_cast<uint32_t>(count), available));
  uint32_t done = 0;
  int32_t rc = 0;
  switch (Widen(mode)) {
    case 1: rc = VB_CALL(iwrite, "vb_iwrite", 0)(session, memory, send, Widen(end), &done); break;
    case 2: rc = VB_CALL(ifwrite, "vb_iwrite", 1)(session, memory, send, Widen(end), &done); break;
    default: Raise(session, QUIL_ERR_PARAMETER); return QUIL_ERR_PARAMETER;
  }
  if (actual) *actual = static_cast<int32_t>(done);
  return rc;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed", "ERROR in IWRITE", 0, 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Formats a single value. The value becomes one or two words, or a pointer to a text or to array
// data, and the library formats from those words; an Empty Variant adds none, for a format without
// conversions.
int32_t vb_ivprintf(VbInt id, const VbText format, VARIANT value, int32_t length) try {
  const int32_t session = Widen(id);
  WordBlock words;
  std::unique_ptr<ArrayAccess> array;
  char* text = nullptr;
  const VARTYPE base = value.vt & kTypeMask;
  switch (value.vt) {
    case VT_EMPTY: break;
    // Widened with its sign before it becomes a word, so -1 goes as 0xFFFFFFFF and not as
    // 0x0000FFFF.
    case VT_I2: words.Add(static_cast<uint32_t>(static_cast<int32_t>(value.iVal))); break;
    case VT_BOOL: words.Add(static_cast<uint32_t>(static_cast<int32_t>(value.boolVal))); break;
    case VT_I4: words.Add(static_cast<uint32_t>(value.lVal)); break;
    // Widened to a Double and sent as eight bytes, as C does with a float in a variable argument
    // list. vb_iprint sends a Single as four bytes instead.
    case VT_R4: {
      const double d = value.fltVal;
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      words.AddWide(bits);
      break;
    }
    case VT_R8: words.AddWide(static_cast<uint64_t>(value.llVal)); break;
    case VT_UI1: words.Add(value.bVal); break;
    case VT_BSTR: {
      // The length is an upper limit: 10 on a 4-character string gives 4, and zero or a negative
      // length gives an empty text.
      const size_t n = std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0, SysStringLen(value.bstrVal));
      // This allocator answers null instead of throwing, so the shortage is handled here and not
      // by the catch below.
      text = static_cast<char*>(CoTaskMemAlloc(n + 1));
      if (!text) {
        Raise(session, QUIL_ERR_RESOURCE);
        return 0;
      }
      // Keeps the low byte of each character without asking a code page: characters up to 255 keep
      // their code, while U+0141 becomes 0x41.
      for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(value.bstrVal[i] & 0xFF);
      text[n] = '\0';
      words.AddPointer(text);
      break;
    }
    default:
      if (value.vt == (VT_ARRAY | base) && FormattedArrayType(base)) {
        // The library's array conversions read the elements, so their address is what goes.
        array = std::make_unique<ArrayAccess>(value.parray);
        words.AddPointer(array->data());
        break;
      }
      Raise(session, QUIL_ERR_PARAMETER);
      return QUIL_ERR_PARAMETER;
  }
  // Passes the number of words really added, where vb_iprint and vb_iscan announce the whole
  // block.
  const int32_t rc = VB_CALL(iprintf_words, "vb_ivprintf", 0)(session, format, words.data(), words.used());
  // The pointer is null for everything but strings, and freeing null does nothing, so one call
  // serves all types.
  CoTaskMemFree(text);
  return rc;
} catch (const std::bad_alloc&) {
  return (Raise(Widen(id), QUIL_ERR_RESOURCE), 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Turns a Variant array into a word block, element by element and in array order, then prints it
// into the target or to the session. The format has to use up the words in the same order and
// width: one for an Integer, Long, Boolean, Byte or Single, two for a Double or a pointer.
int32_t vb_iprint(VbInt mode, VbInt id, VbText target, const VbText format, SAFEARRAY** values) try {
  static const char kCaption[] = "ERROR in IPRINTF";
  const int32_t session = Widen(id);
  SAFEARRAY* psa = values ? *values : nullptr;
  LONG lower = 0, upper = -1;
  // A missing array is not tested for separately; the bounds call is relied on to refuse the null
  // pointer.
  if (FAILED(SafeArrayGetLBound(psa, 1, &lower))) {
    Box("failed getting array lower bound", kCaption);
    return 0;
  }
  if (FAILED(SafeArrayGetUBound(psa, 1, &upper))) {
    Box("failed getting array upper bound", kCaption);
    return 0;
  }
  VARTYPE element_type = VT_EMPTY;
  // The type starts as VT_EMPTY, so if it cannot be read the message shows the bare array flag,
  // 0x2000.
  if (FAILED(SafeArrayGetVartype(psa, &element_type)) || element_type != VT_VARIANT) {
    Box(Printf("Unknown data type = 0x%x", VT_ARRAY | element_type), kCaption);
    return 0;
  }
  WordBlock words;
  // A vector would not do: when it grows it moves its strings, and a short string keeps its
  // characters inside the object, so pointers already in the word block would dangle.
  std::deque<std::string> strings;  // ANSI copies, alive and in place until the call is over
  std::vector<std::unique_ptr<CComVariant>> elements;
  std::vector<std::unique_ptr<ArrayAccess>> arrays;
  bool too_many = false;
  // Asks for room for the whole value before any of it is added, so a Double or a pointer is not
  // cut in half. The message appears once per call, however many values find no room.
  auto need = [&](size_t n) {
    if (words.Fits(n)) return true;
    if (!too_many) Box("Too many parameters", kCaption);
    too_many = true;
    return false;
  };
  for (LONG i = lower; i <= upper; ++i) {
    // Receives a copy of the element. It sits on the heap so that its address stays the same when
    // its owner is moved into the list below.
    auto element = std::make_unique<CComVariant>();
    if (FAILED(SafeArrayGetElement(psa, &i, element.get()))) continue;
    const VARIANT& v = *element;
    const VARTYPE base = v.vt & kTypeMask;
    switch (v.vt) {
      case VT_EMPTY:
      case VT_NULL:
        // A zero word keeps the place of a value that is not there, so the ones after it still
        // meet their own conversions.
        if (need(1)) words.Add(0);
        break;
      case VT_I2:
        if (need(1)) words.Add(static_cast<uint32_t>(static_cast<int32_t>(v.iVal)));
        break;
      case VT_BOOL:
        // True is -1 in a Variant and goes as 0xFFFFFFFF, so a %d conversion prints -1.
        if (need(1)) words.Add(static_cast<uint32_t>(static_cast<int32_t>(v.boolVal)));
        break;
      case VT_I4:
        if (need(1)) words.Add(static_cast<uint32_t>(v.lVal));
        break;
      case VT_R4: {
        // A Single goes as its own four bytes, not widened.
        uint32_t bits;
        std::memcpy(&bits, &v.fltVal, sizeof bits);
        if (need(1)) words.Add(bits);
        break;
      }
      case VT_R8:
        if (need(2)) words.AddWide(static_cast<uint64_t>(v.llVal));
        break;
      case VT_UI1:
        if (need(1)) words.Add(v.bVal);
        break;
      case VT_BSTR: {
        AnsiCopy ansi = vbquil::ToAnsi(v.bstrVal);
        if (!ansi.ok) Box("Unicode to ANSI conversion failed", kCaption);
        strings.push_back(std::move(ansi.bytes));
        // The pointer goes to the copy in the deque, not to the local one, whose bytes have been
        // moved away.
        if (need(2)) words.AddPointer(strings.back().data());
        break;
      }
      default:
        if (v.vt == (VT_ARRAY | base) && FormattedArrayType(base)) {
          arrays.push_back(std::make_unique<ArrayAccess>(v.parray));
          if (!arrays.back()->data()) {
            Box("failed getting access to array", kCaption);
            return 0;
          }
          if (need(2)) words.AddPointer(arrays.back()->data());
          break;
        }
        Box(Printf("Unknown data type = 0x%x", v.vt), kCaption);
        break;
    }
    // An array element is read through this copy's own SAFEARRAY, so the copy has to stay alive
    // until the library has finished.
    elements.push_back(std::move(element));
  }
  int32_t rc = 0;
  switch (Widen(mode)) {
    case 1:
      // The room passed includes the closing NUL: a target that holds 80 characters is announced
      // as 81 bytes, and a null target with no extra byte.
      rc = VB_CALL(isprintf_words, "vb_iprint", 0)(target, vbquil::TextCapacity(target) + (target ? 1 : 0), format,
                                                  words.data(), WordBlock::kWords);
      break;
    case 2: rc = VB_CALL(iprintf_words, "vb_iprint", 1)(session, format, words.data(), WordBlock::kWords); break;
    default: return 0;
  }
  arrays.clear();  // unlocked before the element copies holding them go
  return rc;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed", "ERROR in IPRINTF", 0, 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Builds a block of destination pointers in argument order and scans the source text or the
// session into them. Scalars and arrays are filled in place; strings are scanned into temporaries
// and copied back after the call.
int32_t vb_iscan(VbInt mode, VbInt id, const VbText source, const VbText format, VARIANT* v1, VARIANT* v2,
                 VARIANT* v3, VARIANT* v4, VARIANT* v5, VARIANT* v6, VARIANT* v7, VARIANT* v8, VARIANT* v9,
                 VARIANT* v10) try {
  static const char kCaption[] = "ERROR in ISCANF";
  const int32_t session = Widen(id);
  const int32_t how = Widen(mode);
  VARIANT* const destinations[10] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10};
  // A scanned text can be no longer than what it is scanned from: the source text, or one
  // message of the session. String temporaries are made that large, whatever the string holds.
  const size_t longest = how == 3 ? (source ? std::strlen(source) : 0) : QUIL_SCAN_MAX;
  WordBlock words;
  struct StringDest {
    BSTR string;
    std::string temp;
  };
  std::deque<StringDest> strings;  // grows without moving the temporaries already passed
  std::vector<std::unique_ptr<ArrayAccess>> arrays;
  bool too_many = false;
  // Relies on AddPointer to say whether the pointer fitted, and shows the message for the first
  // one that did not.
  auto add_pointer = [&](const void* p) {
    if (words.AddPointer(p)) return;
    if (!too_many) Box("Too many parameters", kCaption);
    too_many = true;
  };
  for (VARIANT* d : destinations) {
    const VARTYPE vt = d ? d->vt : VARTYPE{VT_EMPTY};
    const VARTYPE base = vt & kTypeMask;
    // VT_ERROR is how Basic passes an omitted optional argument. A null pointer takes its place,
    // so later destinations keep their positions.
    if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR) {
      add_pointer(nullptr);
    } else if ((vt & VT_BYREF) && !(vt & VT_ARRAY) && ScalarSize(base)) {
      add_pointer(d->byref);
    } else if (vt == (VT_BSTR | VT_BYREF)) {
      BSTR s = *d->pbstrVal;
      // Takes the larger of the string's byte length and the longest possible text: a 10-character
      // string scanned from 300 bytes gets 301, the last for the NUL.
      strings.push_back({s, std::string(std::max<size_t>(SysStringByteLen(s), longest) + 1, '\0')});
      add_pointer(strings.back().temp.data());
    } else if (vt == (VT_ARRAY | VT_BYREF | base) && FormattedArrayType(base)) {
      arrays.push_back(std::make_unique<ArrayAccess>(*d->pparray));
      if (!arrays.back()->data()) {
        Box("failed getting access to array", kCaption);
        return 0;
      }
      add_pointer(arrays.back()->data());
    } else {
      Box(Printf("Unknown data type = 0x%x", vt), kCaption);
    }
  }
  int32_t rc = 0;
  switch (how) {
    case 3: rc = VB_CALL(isscanf_words, "vb_iscan", 0)(source, format, words.data(), WordBlock::kWords); break;
    case 4: rc = VB_CALL(iscanf_words, "vb_iscan", 1)(session, format, words.data(), WordBlock::kWords); break;
    default: return 0;
  }
  // Runs whatever the result, because a scan that stops halfway may already have filled the
  // earlier strings.
  for (StringDest& s : strings) {
    const size_t n = std::strlen(s.temp.c_str());
    // Text counts up to the first NUL. If nothing was scanned, the string's first character
    // becomes a NUL while its length stays as it was; an empty string has no character to
    // overwrite and is left alone.
    if (n && !vbquil::AnsiIntoString(s.string, s.temp.data(), n)) Box(ConversionFailed(), kCaption);
    else if (!n && SysStringLen(s.string)) s.string[0] = u'\0';
  }
  return rc;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed", "ERROR in ISCANF", 0, 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Scans one destination. Numbers are filled in place, arrays go through a buffer and are stored
// element by element, and a string is replaced by a new one of the scanned length, unlike in
// vb_iscan, where it keeps its length.
int32_t vb_ivscanf(VbInt id, const VbText format, VARIANT* destination, int32_t length) try {
  static const char kCaption[] = "ERROR in IVSCANF";
  const int32_t session = Widen(id);
  const VARTYPE vt = destination ? destination->vt : VARTYPE{VT_EMPTY};
  const VARTYPE base = vt & kTypeMask;
  // Shared by the three kinds of destination: the library gets a block that holds one pointer and
  // nothing else.
  auto scan = [&](void* at) {
    WordBlock words;
    words.AddPointer(at);
    return VB_CALL(iscanf_words, "vb_ivscanf", 0)(session, format, words.data(), words.used());
  };
  if ((vt & VT_BYREF) && !(vt & VT_ARRAY) && FormattedArrayType(base)) return scan(destination->byref);

  if (vt == (VT_BSTR | VT_BYREF)) {
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // Room for the longest message a scan can take, however short the length asked for.
    const size_t size = std::max(2 * n, static_cast<size_t>(QUIL_SCAN_MAX)) + 1;
    char* buffer = static_cast<char*>(CoTaskMemAlloc(size));
    if (!buffer) {
      Box("Out of memory!!", "MALLOC_ERROR", true);
      return 0;
    }
    // Zeroed so that a scan which stores nothing reads back as an empty text.
    std::memset(buffer, 0, size);
    const int32_t rc = scan(buffer);
    const std::u16string text = [&] {
      // One character for each ANSI byte is room enough, since a conversion yields no more than
      // that. In a double-byte code page 4 bytes may give 2 characters, and the resize below cuts
      // the rest. A failed conversion leaves an empty text.
      std::u16string wide(std::strlen(buffer), u'\0');
      const int got = wide.empty() ? 0
                                   : MultiByteToWideChar(CP_ACP, 0, buffer, static_cast<int>(wide.size()), wide.data(),
                                                         static_cast<int>(wide.size()));
      wide.resize(got > 0 ? static_cast<size_t>(got) : 0);
      return wide;
    }();
    // Frees the old string and stores the new one in the caller's variable, so copies of the old
    // pointer are no longer valid. This also happens when the scan failed.
    SysReAllocStringLen(destination->pbstrVal, text.data(), static_cast<UINT>(text.size()));
    CoTaskMemFree(buffer);
    return rc;
  }

  if (vt == (VT_ARRAY | VT_BYREF | base) && (base == VT_I2 || base == VT_I4 || base == VT_R4 || base == VT_R8)) {
    SAFEARRAY* psa = *destination->pparray;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower))) {
      Box("failed getting array lower bound", kCaption, true);
      return 0;
    }
    if (FAILED(SafeArrayGetUBound(psa, 1, &upper))) {
      Box("failed getting array upper bound", kCaption, true);
      return 0;
    }
    // Both bounds are inclusive: 1 to 5 gives 5 elements, and an upper bound below the lower one
    // gives none.
    const size_t count = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
    // Integers take 4 bytes here although the array holds 2 for each, because the buffer is read
    // back as 32-bit numbers and narrowed below.
    const size_t width = base == VT_R8 ? 8 : 4;
    // The extra byte keeps the address valid for an array without elements. Five Doubles make 41
    // bytes.
    std::vector<unsigned char> buffer(count * width + 1, 0);
    const int32_t rc = scan(buffer.data());
    // Stores all elements, whatever the result was; those the scan did not reach get the zeros the
    // buffer started with.
    for (size_t k = 0; k < count; ++k) {
      LONG index = lower + static_cast<LONG>(k);
      const unsigned char* at = buffer.data() + k * width;
      HRESULT hr = S_OK;
      if (base == VT_I2) {
        int32_t v;
        std::memcpy(&v, at, 4);
        // Keeps the low 16 bits: 70000 is stored as 4464.
        SHORT s = static_cast<SHORT>(v);
        hr = SafeArrayPutElement(psa, &index, &s);
      } else {
        // Long, Single and Double elements take the buffer's value as it is.
        hr = SafeArrayPutElement(psa, &index, const_cast<unsigned char*>(at));
      }
      if (FAILED(hr)) {
        Box(Printf("got error putting element %ld into SafeArray", static_cast<long>(index)), kCaption, true);
        return 0;
      }
    }
    return rc;
  }
  Raise(session, QUIL_ERR_PARAMETER);
  return 0;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed in vb_ivscanf; exiting", "ERROR in IVSCANF", Widen(id), 0);
} catch (...) {
  return Unexpected(Widen(id));
}

// Swaps bytes in place in the caller's variable or array. The size is in bytes and is checked
// against the real extent first, and a refused call changes no data.
int32_t vb_iswap(VARIANT* data, int32_t size, VbInt elemsize) try {
  static const char kCaption[] = "ERROR in ISWAP";
  const VARTYPE vt = data ? data->vt : VARTYPE{VT_EMPTY};
  const VARTYPE base = vt & kTypeMask;
  const bool swappable = base == VT_I2 || base == VT_I4 || base == VT_R4 || base == VT_R8 || base == VT_UI1;
  void* address = nullptr;
  size_t actual = 0;
  std::unique_ptr<ArrayAccess> array;
  // With nothing passed, the address stays null and the extent 0. A size of 0 then still reaches
  // the library, while any other is refused below.
  if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR) {
  } else if ((vt & VT_BYREF) && !(vt & VT_ARRAY) && swappable) {
    address = data->byref;
    actual = ScalarSize(base);
  } else if (vt == (VT_ARRAY | VT_BYREF | base) && swappable) {
    SAFEARRAY* psa = *data->pparray;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower))) {
      Box("failed getting array lower bound", kCaption);
      return 0;
    }
    if (FAILED(SafeArrayGetUBound(psa, 1, &upper))) {
      Box("failed getting array upper bound", kCaption);
      return 0;
    }
    array = std::make_unique<ArrayAccess>(psa);
    if (!array->data()) {
      Box("failed getting access to array", kCaption);
      return 0;
    }
    address = array->data();
    // Counts the elements of the whole array rather than using the bounds read above, which cover
    // the first dimension only: 10 Integers give 20 bytes.
    actual = vbquil::ElementCount(psa) * ScalarSize(base);
  } else {
    Box(Printf("Unknown data type = 0x%x", vt), kCaption);
  }
  // Compared as unsigned, so a negative size is refused as too large.
  if (static_cast<uint32_t>(size) > actual) {
    Box(Printf("Requested size (%ld) larger than actual size (%ld).  No swapping performed.", static_cast<long>(size),
               static_cast<long>(actual)),
        kCaption);
    return 0;
  }
  return VB_CALL(iswap, "vb_iswap", 0)(address, size, Widen(elemsize));
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed", "ERROR in ISWAP", -1, 0);
} catch (...) {
  return Unexpected(-1);
}

// Lets the library fill a private buffer of 32-bit entries and then copies as many as the caller's
// array holds, so the array is not touched until the call has succeeded.
int32_t vb_ivxiservants(VbInt id, VbInt maximum, SAFEARRAY** list) try {
  static const char kCaption[] = "ERROR in IVXISERVANTS";
  const int32_t session = Widen(id);
  const int32_t most = Widen(maximum);
  if (most > 255) {
    Raise(session, QUIL_ERR_PARAMETER);
    return QUIL_ERR_PARAMETER;
  }
  SAFEARRAY* psa = list ? *list : nullptr;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(psa, 1, &lower))) {
    Box("failed getting array lower bound", kCaption, true);
    return 0;
  }
  if (FAILED(SafeArrayGetUBound(psa, 1, &upper))) {
    Box("failed getting array upper bound", kCaption, true);
    return 0;
  }
  const size_t count = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
  // The library may write as many entries as the maximum allows, even past a shorter array.
  std::vector<int32_t> buffer(std::max<size_t>(count, most > 0 ? static_cast<size_t>(most) : 0) + 1, 0);
  // With a maximum of 20 and an array of 8 the buffer has 21 entries; the library may fill 20, and
  // the first 8 are copied.
  const int32_t rc = VB_CALL(ivxiservants, "vb_ivxiservants", 0)(session, most, buffer.data());
  if (rc) return rc;
  for (size_t k = 0; k < count; ++k) {
    LONG index = lower + static_cast<LONG>(k);
    // The loop covers the full length of the array, so entries the library did not fill come out
    // as 0.
    SafeArrayPutElement(psa, &index, &buffer[k]);
  }
  return 0;
} catch (const std::bad_alloc&) {
  return OutOfMemory("malloc failed in ivxiservants; exiting", "ERROR", Widen(id), 0, true);
} catch (...) {
  return Unexpected(Widen(id));
}

namespace {

// One side of a block move: the offset word the library gets, and what local memory needs.
struct MoveSide {
  // The address of the caller's memory when the handle is 0, otherwise an offset relative to what
  // the handle maps.
  uintptr_t offset = 0;
  size_t extent = SIZE_MAX;  // bytes of local memory behind the offset
  BSTR string = nullptr;     // a local string, moved through `temp`
  std::string temp;
  // Held while the move runs, because the offset points into the array's data.
  std::unique_ptr<ArrayAccess> array;
};

// 0 and the side, or the code to fail with after its message.
int32_t MoveSideOf(VARIANT* v, int32_t handle, bool source, MoveSide* side, std::string* error) {
  const VARTYPE vt = v ? v->vt : VARTYPE{VT_EMPTY};
  const VARTYPE base = vt & kTypeMask;
  // Handle 0 stands for the caller's own memory, which decides whether a reference below supplies
  // its address or its value.
  const bool local = handle == 0;
  switch (vt) {
    case VT_I2:
    case VT_I4:
      // A number passed by value has no variable behind it to move to or from. The comma stores
      // the message and then yields the code to return.
      if (local) return *error = "Can't use value parameter as local memory pointer!", QUIL_ERR_PARAMETER;
      // Goes through 32 bits unsigned, so the offset does not fill the upper half of a wider word:
      // an Integer of -1 becomes 0xFFFFFFFF.
      side->offset = static_cast<uintptr_t>(static_cast<uint32_t>(vt == VT_I2 ? static_cast<int32_t>(v->iVal) : v->lVal));
      return 0;
    case VT_I2 | VT_BYREF:
    case VT_I4 | VT_BYREF:
      // The same variable plays two parts: in local memory it is the data to move, with a handle
      // its content is the offset.
      if (local) {
        side->offset = reinterpret_cast<uintptr_t>(v->byref);
        side->extent = ScalarSize(base);
      } else {
        side->offset = static_cast<uintptr_t>(static_cast<uint32_t>(vt == (VT_I2 | VT_BYREF) ? static_cast<int32_t>(*v->piVal) : *v->plVal));
      }
      return 0;
    case VT_R4 | VT_BYREF:
    case VT_R8 | VT_BYREF:
    case VT_BOOL | VT_BYREF:
    case VT_UI1 | VT_BYREF:
      if (!local) {
        *error = base == VT_BOOL ? "Can't use Bool's as VXI offsets!"
                 : base == VT_UI1 ? "Can't use UI1's as VXI offsets!"
                                  : "Can't use Real's as VXI offsets!";
        return QUIL_ERR_PARAMETER;
      }
      side->offset = reinterpret_cast<uintptr_t>(v->byref);
      side->extent = ScalarSize(base);
      return 0;
    case VT_BSTR | VT_BYREF: {
      if (!local) return *error = "Can't use String's as VXI offsets!", QUIL_ERR_PARAMETER;
      side->string = *v->pbstrVal;
      // A source needs the string's bytes; a destination only needs zeroed room, and the zeros
      // also end the text that is copied back later.
      if (source) {
        AnsiCopy ansi = vbquil::ToAnsi(side->string);
        if (!ansi.ok) return *error = "Unicode to ANSI conversion failed", QUIL_ERR_SYSTEM;
        side->temp = std::move(ansi.bytes);
      } else {
        side->temp.assign(SysStringByteLen(side->string) + 1, '\0');
      }
      // The address may lie inside the string object itself, so the side must stay where it is
      // from here on; the caller keeps both sides in a fixed array.
      side->offset = reinterpret_cast<uintptr_t>(side->temp.data());
      side->extent = side->temp.size();
      return 0;
    }
    default:
      if (vt == (VT_ARRAY | VT_BYREF | base) && ScalarSize(base)) {
        if (!local) return *error = "Can't use Array's as VXI offsets!", QUIL_ERR_PARAMETER;
        side->array = std::make_unique<ArrayAccess>(*v->pparray);
        if (!side->array->data()) return *error = "failed getting access to array", QUIL_ERR_RESOURCE;
        side->offset = reinterpret_cast<uintptr_t>(side->array->data());
        side->extent = side->array->bytes();
        return 0;
      }
      *error = "Unknown type in iblockmovex";
      return QUIL_ERR_PARAMETER;
  }
}

// Bytes a move of count elements reaches from its start.
size_t Reach(uint32_t count, int32_t width, int32_t increment) {
  // Without this, count - 1 would wrap round to a huge number for an empty move.
  if (!count) return 0;
  // The width is in bits and the increment in elements. Four 16-bit elements with an increment of
  // 2 reach (3 * 2 + 1) * 2 = 14 bytes; with an increment of 0 they all use the same 2 bytes.
  return (static_cast<size_t>(count - 1) * static_cast<size_t>(increment) + 1) * static_cast<size_t>(width / 8);
}

}  // namespace

// Works out both sides, checks local ones against their extent, makes the move and then copies a
// string destination back. The source is handled first, so if both sides are unusable its message
// is the one shown.
int32_t vb_iblockmovex(VbInt id, int32_t src_handle, VARIANT* src_offset, VbInt src_width, VbInt src_increment,
                       int32_t dest_handle, VARIANT* dest_offset, VbInt dest_width, VbInt dest_increment,
                       int32_t count, VbInt swap) try {
  static const char kCaption[] = "ERROR in IBLOCKMOVEX";
  const int32_t session = Widen(id);
  MoveSide sides[2];
  VARIANT* const offsets[2] = {src_offset, dest_offset};
  const int32_t handles[2] = {src_handle, dest_handle};
  const int32_t widths[2] = {Widen(src_width), Widen(dest_width)};
  const int32_t increments[2] = {Widen(src_increment), Widen(dest_increment)};
  for (int i = 0; i < 2; ++i) {
    std::string error;
    const int32_t rc = MoveSideOf(offsets[i], handles[i], i == 0, &sides[i], &error);
    if (rc) {
      Box(error, kCaption);
      // A memory fault or a failed conversion is no fault of the session's.
      Raise(rc == QUIL_ERR_SYSTEM ? 0 : session, rc);
      return rc;
    }
    // Local memory is the caller's variable: a move never runs past it.
    if (handles[i] == 0 && (increments[i] < 0 ||
                            Reach(static_cast<uint32_t>(count), widths[i], increments[i]) > sides[i].extent)) {
      // One Long variable offers 4 bytes, so two 32-bit elements, which reach 8, end here. A
      // negative increment is refused before Reach sees it, since its unsigned arithmetic would
      // wrap.
      Raise(session, QUIL_ERR_PARAMETER);
      return QUIL_ERR_PARAMETER;
    }
  }
  const int32_t rc = VB_CALL(iblockmovex, "vb_iblockmovex", 0)(
      session, static_cast<uint32_t>(src_handle), sides[0].offset, widths[0], increments[0],
      static_cast<uint32_t>(dest_handle), sides[1].offset, widths[1], increments[1], static_cast<uint32_t>(count),
      Widen(swap));
  // Both arrays are let go as soon as the move is done, before a message box can keep the call
  // waiting.
  sides[0].array.reset();
  sides[1].array.reset();
  MoveSide& dest = sides[1];
  if (dest.string) {
    // Takes the bytes up to the first NUL as text: a move that brought A, B, 0, C hands over two
    // characters. The copy is made even if the move reported an error.
    if (!vbquil::AnsiIntoString(dest.string, dest.temp.data(), std::strlen(dest.temp.c_str())))
      Box(ConversionFailed(), kCaption);
  }
  return rc;
} catch (const std::bad_alloc&) {
  // Here the shortage is also the result, whereas the other exports answer 0 for it.
  return OutOfMemory("malloc failed", "ERROR in IBLOCKMOVEX", 0, QUIL_ERR_RESOURCE);
} catch (...) {
  return Unexpected(Widen(id));
}

}  // extern "C"
