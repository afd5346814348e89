// Waveform downloads into volatile memory, the catalogues, copy, delete and attributes.
#include <vector>

#include "server_root.h"
#include "subsystem_classes.h"

namespace {

const MemberRow kCatalog{":DATA:CATalog?", 269, Report::X, 2001};
const MemberRow kCopy{":DATA:COPY ", 270, Report::X, 2002};
const MemberRow kData{":DATA VOLATILE, ", 272, Report::X, 2003};
const MemberRow kDelete{":DATA:DELete ", 271, Report::X, 2004};
const MemberRow kAverage{"DATA:ATTRibute:AVERage? ", 273, Report::X, 2005};
const MemberRow kCrestFactor{"DATA:ATTRibute:CFACtor? ", 274, Report::X, 2006};
const MemberRow kPoints{"DATA:ATTRibute:POINts? ", 275, Report::X, 2007};
const MemberRow kPeakToPeak{"DATA:ATTRibute:PTPeak? ", 276, Report::X, 2008};
const MemberRow kDac{":DATA:DAC VOLATILE, ", 279, Report::X, 2009};
const MemberRow kNvCatalog{":DATA:NVOLatile:CATalog?", 277, Report::X, 2010};
const MemberRow kNvFree{"DATA:NVOLatile:FREE? ", 278, Report::X, 2011};

std::u16string_view View(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

// The bounds of a one-dimensional array of the given element type; false for anything else.
bool ArrayPoints(const VARIANT& v, VARTYPE element, LONG& lower, LONG& count) {
  if (v.vt != (VT_ARRAY | element) || !v.parray || SafeArrayGetDim(v.parray) != 1) return false;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(v.parray, 1, &upper))) return false;
  count = upper - lower + 1;
  return true;
}

// The elements of an array of doubles, 16-bit or 32-bit integers, as long long.
template <class T>
std::vector<T> Elements(SAFEARRAY* array, LONG count) {
  std::vector<T> out;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return out;
  const T* p = static_cast<const T*>(data);
  out.assign(p, p + count);
  SafeArrayUnaccessData(array);
  return out;
}

// Restores a session's write terminator however the serial download ends.
class TerminatorRestore {
 public:
  TerminatorRestore(IVlrIOSession* session, SHORT saved) : session_(session), saved_(saved) {}
  ~TerminatorRestore() { session_->put_WriteTerminator(saved_); }
  TerminatorRestore(const TerminatorRestore&) = delete;
  TerminatorRestore& operator=(const TerminatorRestore&) = delete;

 private:
  IVlrIOSession* session_;
  SHORT saved_;
};

// What the format object's byte-order setter sends for the normal order.
constexpr std::string_view kByteOrderNormal = ":FORMat:BORDer NORMal";

// A raw socket session: its address ends in "::SOCKET", in any case.
bool IsSocket(IVlrIOSession* session) {
  CComBSTR address;
  if (FAILED(session->get_Address(&address))) return false;
  constexpr std::u16string_view kSuffix = u"::SOCKET";
  const std::u16string_view a = View(address);
  if (a.size() < kSuffix.size()) return false;
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    const char16_t c = a[a.size() - kSuffix.size() + i];
    if ((c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c) != kSuffix[i]) return false;
  }
  return true;
}

HRESULT WriteBytes(IVlrIOSession* session, const BYTE* bytes, LONG count) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (SUCCEEDED(hr)) {
    std::memcpy(data, bytes, static_cast<size_t>(count));
    SafeArrayUnaccessData(array);
    hr = session->WriteBytes(count, &array);
  }
  SafeArrayDestroy(array);
  return hr;
}

}  // namespace

std::optional<std::vector<std::string>> SplitQuotedList(std::string_view reply) {
  std::vector<std::string> names;
  size_t at = 0;
  while (true) {
    // Each element: its name between quotes, or up to the next comma when it has none.
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\n' || reply[at] == '\r')) ++at;
    std::string name;
    if (at < reply.size() && reply[at] == '"') {
      const size_t close = reply.find('"', at + 1);
      const size_t end = close == std::string_view::npos ? reply.size() : close;
      name.assign(reply.substr(at + 1, end - at - 1));
      at = end == reply.size() ? end : end + 1;
      // Only blanks and line ends may follow the closing quote before the next comma; anything
      // else would be a name cut off without notice.
      while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\n' || reply[at] == '\r')) ++at;
      if (at < reply.size() && reply[at] != ',') return std::nullopt;
    } else {
      const size_t comma = reply.find(',', at);
      const size_t end = comma == std::string_view::npos ? reply.size() : comma;
      name.assign(reply.substr(at, end - at));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
      at = end;
    }
    names.push_back(std::move(name));
    const size_t comma = reply.find(',', at);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return names;
}

HRESULT CVlr81470Data::Catalog(const MemberRow& row, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    CComVariant result;
    const HRESULT hr = Query(x, row.command, &result);
    if (FAILED(hr) || result.vt != VT_BSTR) return Fail(x, row);
    const std::optional<std::vector<std::string>> split = SplitQuotedList(to_ansi(View(result.bstrVal)));
    if (!split) return Fail(x, row);
    const std::vector<std::string>& names = *split;
    // Owned by `list` until it is handed out, so a list cut short is freed whole.
    CComVariant list;
    list.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
    if (!list.parray) return Fail(x, row);
    list.vt = VT_ARRAY | VT_BSTR;
    for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
      const CComBSTR name = NewBstr(from_ansi(names[static_cast<size_t>(i)]));
      if (FAILED(SafeArrayPutElement(list.parray, &i, name.m_str))) return Fail(x, row);
    }
    list.Detach(pVal);
    return hr;
  });
}

HRESULT CVlr81470Data::get_Catalog(VARIANT* pVal) { return Catalog(kCatalog, pVal); }
HRESULT CVlr81470Data::get_NonVolatile_Catalog(VARIANT* pVal) { return Catalog(kNvCatalog, pVal); }

HRESULT CVlr81470Data::SendName(const MemberRow& row, const char* head, BSTR name, const char* tail) {
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    // A line end or a ";" inside a name would end the command early and send the rest as another.
    if (!SplicesSafely(View(name))) return x.reporter().ReportError(row.message, E_INVALIDARG, row.help);
    const HRESULT hr = Output(x, head + to_ansi(View(name)) + tail);
    return FAILED(hr) ? Fail(x, row) : hr;
  });
}

HRESULT CVlr81470Data::Copy(BSTR DestArbName) { return SendName(kCopy, kCopy.command, DestArbName, ",VOLATILE"); }

HRESULT CVlr81470Data::Delete(BSTR ArbName) {
  if (View(ArbName) == u"ALL") return SendName(kDelete, ":DATA:DELete:ALL", nullptr, "");
  return SendName(kDelete, kDelete.command, ArbName, "");
}

HRESULT CVlr81470Data::Attribute(const MemberRow& row, BSTR name, DOUBLE* pVal) {
  if (!pVal) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    if (!SplicesSafely(View(name))) return x.reporter().ReportError(row.message, E_INVALIDARG, row.help);
    std::string query(row.command);
    if (View(name) != u"CURRENT") query += to_ansi(View(name));
    CComVariant result;
    result.vt = VT_R8;
    result.dblVal = 0;
    const HRESULT hr = Query(x, query, &result);
    if (FAILED(hr) || FAILED(VariantChangeType(&result, &result, 0, VT_R8))) return Fail(x, row);
    *pVal = result.dblVal;
    return hr;
  });
}

HRESULT CVlr81470Data::get_Attribute_Average(BSTR n, DOUBLE* p) { return Attribute(kAverage, n, p); }
HRESULT CVlr81470Data::get_Attribute_CrestFactor(BSTR n, DOUBLE* p) { return Attribute(kCrestFactor, n, p); }
HRESULT CVlr81470Data::get_Attribute_Points(BSTR n, DOUBLE* p) { return Attribute(kPoints, n, p); }
HRESULT CVlr81470Data::get_Attribute_PeakToPeak(BSTR n, DOUBLE* p) { return Attribute(kPeakToPeak, n, p); }

HRESULT CVlr81470Data::get_NonVolatile_Free(LONG* pVal) { return GetInteger(kNvFree, pVal); }

HRESULT CVlr81470Data::Data(VARIANT WaveformVal) {
  return Guarded(kData, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, kData.help); FAILED(hr)) return hr;
    LONG lower = 0, count = 0;
    if (!ArrayPoints(WaveformVal, VT_R8, lower, count) || !x.root()->Model().IsPointCountValid(count))
      return Fail(x, kData);
    std::string list(kData.command);
    bool first = true;
    for (double v : Elements<double>(WaveformVal.parray, count)) {
      if (!first) list += ", ";
      list += FormatFourDigits(v);
      first = false;
    }
    // Both commands are built before either goes out, so memory running out sends nothing.
    const CComVariant command = CommandVariant(list);
    const CComVariant byteOrder = CommandVariant("FORM:BORD NORM");
    if (FAILED(x.session()->Output(byteOrder))) return Fail(x, kData);
    const HRESULT hr = x.session()->Output(command);
    return FAILED(hr) ? Fail(x, kData) : hr;
  });
}

HRESULT CVlr81470Data::DAC(VARIANT Waveform) {
  return Guarded(kDac, [&] { return Download(Waveform); });
}

HRESULT CVlr81470Data::Download(VARIANT& Waveform) {
  Exchange x(link());
  if (HRESULT hr = Connected(x, kDac.help); FAILED(hr)) return hr;
  LONG lower = 0, count = 0;
  const bool shorts = ArrayPoints(Waveform, VT_I2, lower, count);
  if (!shorts && !ArrayPoints(Waveform, VT_I4, lower, count)) return Fail(x, kDac);
  if (!x.root()->Model().IsPointCountValid(count)) return Fail(x, kDac);

  IVlrIOSession* session = x.session();
  CComBSTR kind;
  if (FAILED(session->get_InterfaceType(&kind))) return Fail(x, kDac);
  const bool serial = View(kind).find(u"ASRL") != std::u16string_view::npos;
  // A socket has no message boundaries: the byte-order command ahead of the block in the block's
  // own write reaches the instrument as the same bytes, in one send instead of two.
  SHORT terminator = -1;
  const bool joined = !serial && IsSocket(session) && SUCCEEDED(session->get_WriteTerminator(&terminator)) &&
                      terminator >= 0 && terminator <= 0xff;
  std::string head(kDac.command);
  if (joined) head = std::string(kByteOrderNormal) + static_cast<char>(terminator) + head;

  // The formatter refuses a 32-bit code outside the 16-bit range (it would wrap to another value
  // on the way out) before anything is sent. That code is the caller's, not a fault below: the
  // member's own failure is reported without the formatter's text.
  CComVariant bytes;
  LONG total = 0;
  CComVariant header = CommandVariant(head);
  const HRESULT formatted = x.root()->Formatter()->FormatBlock(Waveform, 2, 1, header, &bytes, &total);
  if (FAILED(formatted) || bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) {
    if (formatted == DISP_E_OVERFLOW) SetErrorInfo(0, nullptr);
    return Fail(x, kDac);
  }

  if (!joined) x.root()->FormatObject()->put_BYTEORDER(Vlr81470_ByteOrder_NORMal);  // its outcome does not matter

  if (!serial) {
    // GPIB, LAN and USB take the whole block in one write, straight from the formatter's buffer.
    if (FAILED(session->WriteBytes(total, &bytes.parray))) return Fail(x, kDac);
    return S_OK;
  }

  void* raw = nullptr;
  if (total < 0 || FAILED(SafeArrayAccessData(bytes.parray, &raw))) return Fail(x, kDac);
  const std::vector<BYTE> block(static_cast<const BYTE*>(raw), static_cast<const BYTE*>(raw) + total);
  SafeArrayUnaccessData(bytes.parray);

  // The serial line: header and data apart, with the pauses the instrument's serial port needs.
  SHORT saved = 0;
  if (FAILED(session->get_WriteTerminator(&saved))) return Fail(x, kDac);
  if (FAILED(session->put_WriteTerminator(-1))) {
    session->put_WriteTerminator(saved);
    return Fail(x, kDac);
  }
  HRESULT hr = S_OK;
  {
    TerminatorRestore restore(session, saved);
    const size_t prefix = std::string_view(kDac.command).size();  // 20 characters
    if (block.size() < prefix + 2 || block[prefix] != '#' || block[prefix + 1] < '1' || block[prefix + 1] > '9')
      return Fail(x, kDac);
    const size_t digits = static_cast<size_t>(block[prefix + 1] - '0');
    const size_t headerLength = prefix + 2 + digits;
    if (block.size() < headerLength) return Fail(x, kDac);
    size_t dataLength = 0;
    for (size_t i = prefix + 2; i < headerLength; ++i) dataLength = dataLength * 10 + (block[i] - '0');
    if (block.size() < headerLength + dataLength) return Fail(x, kDac);

    session->Clear();
    hr = WriteBytes(session, block.data(), static_cast<LONG>(headerLength));
    if (FAILED(hr)) return Fail(x, kDac);
    x.root()->Pause(750);
    hr = WriteBytes(session, block.data() + headerLength, static_cast<LONG>(dataLength));
    if (FAILED(hr)) return Fail(x, kDac);
  }
  hr = Output(x, std::string(16, ' ') + "\n");
  if (FAILED(hr)) return Fail(x, kDac);
  session->Clear();
  x.root()->Pause(2000);
  return S_OK;
}
