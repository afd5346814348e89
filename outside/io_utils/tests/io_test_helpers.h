#pragma once
// What the I/O tests share: text in and out of BSTRs and variants, the last error's description,
// and a waveform download formatted as the generator server formats it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "block_formatter.h"
#include "codepage.h"

namespace vlr::io_test {

inline std::string Text(BSTR b) { return b ? to_ansi(std::u16string_view(b, SysStringLen(b))) : std::string(); }
inline CComVariant Var(const std::string& s) { return CComVariant(CComBSTR(from_ansi(s).c_str())); }

inline std::string LastError() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK) return "<none>";
  CComBSTR d;
  info->GetDescription(&d);
  return Text(d);
}

// The points of a full-length download: codes across the whole range, none repeating in a row.
inline std::vector<int16_t> FullLengthPoints() {
  std::vector<int16_t> p(65536);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<int16_t>(static_cast<long>(i * 2654435761u % 4095) - 2047);
  return p;
}

// The points as one ":DATA:DAC VOLATILE" block of 16-bit codes: the bytes to write and their count.
inline void FormatDacBlock(const std::vector<int16_t>& points, CComVariant* bytes, LONG* count) {
  CComObject<CVlrBlockFormatter>* f = nullptr;
  ASSERT_EQ(CComObject<CVlrBlockFormatter>::CreateInstance(&f), S_OK);
  CComPtr<IVlrBlockFormatter> formatter(f);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(points.size()));
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  std::memcpy(raw, points.data(), points.size() * 2);
  SafeArrayUnaccessData(psa);
  CComVariant data;
  data.vt = VT_ARRAY | VT_I2;
  data.parray = psa;
  ASSERT_EQ(formatter->FormatBlock(data, 2, 1, Var(":DATA:DAC VOLATILE, "), bytes, count), S_OK);
}

}  // namespace vlr::io_test
