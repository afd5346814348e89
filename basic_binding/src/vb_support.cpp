/*
 * Converts strings between Basic's UTF-16 BSTRs and ANSI buffers, sizes scalars and arrays, and
 * packs argument words for calls. ToAnsi makes a separate copy for a callee to read or fill, and
 * AnsiIntoString carries bytes back into a string's existing memory without reallocating it.
 */
#include "vb_support.h"

#include <cstring>
#include <vector>

#include "codepage.h"
#include "export_table.h"
#include "modal.h"

namespace vbquil {

void Box(const std::string& text, const char* caption, bool plain) {
  // With no owner window, MB_TASKMODAL is what disables the thread's other top-level windows.
  MessageBoxA(nullptr, text.c_str(), caption, plain ? MB_OK : MB_OK | MB_TASKMODAL);
}

void Raise(int32_t session, int32_t code) {
  // Every export that raises its own failure goes through the raise of vb_icauseerr.
  VB_CALL(icauseerr, "vb_icauseerr", 1)(session, code, 0);
}

AnsiCopy ToAnsi(BSTR s, size_t size) {
  AnsiCopy copy;
  const UINT chars = SysStringLen(s);
  // Two bytes per character plus a NUL: 3 characters get 7 bytes.
  copy.bytes.assign(size ? size : SysStringByteLen(s) + 1, '\0');
  // An empty string has nothing to convert; only a real failure is reported.
  if (!chars) return copy;
  // The explicit length means no NUL is written, so the last zeroed byte is held back as
  // terminator.
  const int n = WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(chars), copy.bytes.data(),
                                    static_cast<int>(copy.bytes.size() - 1), nullptr, nullptr);
  copy.ok = n > 0;
  copy.length = n > 0 ? static_cast<size_t>(n) : 0;
  return copy;
}

bool AnsiIntoString(BSTR s, const char* bytes, size_t count) {
  const UINT chars = SysStringLen(s);
  if (!count || !chars) return true;
  std::vector<OLECHAR> wide(count);
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), wide.data(),
                                    static_cast<int>(wide.size()));
  if (n <= 0) return false;
  // Five characters into a string of 3 keep 3; two leave a NUL at index 2.
  const size_t keep = std::min<size_t>(static_cast<size_t>(n), chars);
  std::memcpy(s, wide.data(), keep * sizeof(OLECHAR));
  if (keep < chars) s[keep] = u'\0';
  return true;
}

size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I2: return 2;
    case VT_I4: return 4;
    case VT_R4: return 4;
    case VT_R8: return 8;
    case VT_BOOL: return 2;
    case VT_UI1: return 1;
    default: return 0;
  }
}

// A 3 by 4 array gives 12; an empty dimension gives 0.
size_t ElementCount(SAFEARRAY* psa) {
  if (!psa) return 0;
  size_t n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  return n;
}

bool WordBlock::Add(uint32_t word) {
  if (!Fits(1)) return false;
  words_[used_++] = word;
  return true;
}

bool WordBlock::AddWide(uint64_t value) {
  // Checked for both words first, so half a value is never stored; low word goes first.
  if (!Fits(2)) return false;
  words_[used_++] = static_cast<uint32_t>(value);
  words_[used_++] = static_cast<uint32_t>(value >> 32);
  return true;
}

}  // namespace vbquil
