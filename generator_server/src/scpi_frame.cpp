#include "scpi_frame.h"

#include <new>

#include "crt_printf.h"
#include "server_root.h"

std::string FormatTenDigits(double value) { return crt_gcvt(value, 10); }
std::string FormatFourDigits(double value) { return crt_gcvt(value, 4); }
std::string IntegerText(long long value) { return std::to_string(value); }

const KeywordRow* MatchKeyword(std::string_view reply, std::span<const KeywordRow> keywords) {
  for (const KeywordRow& k : keywords) {
    // The first N characters decide; a shorter reply matches only where the keyword ends too.
    const std::string_view keyword(k.keyword);
    const size_t n = static_cast<size_t>(k.compared);
    if (reply.substr(0, n) == keyword.substr(0, n)) return &k;
  }
  return nullptr;
}

bool HasControlCharacters(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool SplicesSafely(std::u16string_view text) {
  if (HasControlCharacters(text)) return false;
  char16_t open = 0;  // the quote that opened the string we are in
  for (char16_t c : text) {
    if (open) {
      // A doubled quote closes and reopens at once, as SCPI writes a quote inside a string.
      if (c == open) open = 0;
    } else if (c == u';') {
      return false;
    } else if (c == u'"' || c == u'\'') {
      open = c;
    }
  }
  return open == 0;
}

std::string QuotedString(std::u16string_view text) {
  std::string quoted = "\"";
  for (char c : to_ansi(text)) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

CScpiObject::Exchange::Exchange(ServerLink& link) : guard_(link.lock), root_(link.root) {}

IVlrIOSession* CScpiObject::Exchange::session() const { return root_ ? root_->Session() : nullptr; }

const ErrorReporter& CScpiObject::Exchange::reporter() const { return root_->Reporter(); }

bool CScpiObject::Exchange::connected() const { return root_ && root_->IsConnected() && root_->Session(); }

HRESULT CScpiObject::Connected(Exchange& x, LONG helpContext) const {
  if (x.connected()) return S_OK;
  if (x.root()) return x.reporter().ReportError(IDS_NOT_CONNECTED, E_FAIL, helpContext);
  // No root to ask (created on its own, or its root is gone): the same message all the same.
  ErrorReporter reporter;
  reporter.Init();
  return reporter.ReportError(IDS_NOT_CONNECTED, E_FAIL, helpContext);
}

HRESULT CScpiObject::Fail(const Exchange& x, const MemberRow& row, HRESULT hr) const {
  return row.way == Report::R ? x.reporter().ReportError(row.message, hr, row.help)
                              : x.reporter().ReportException(row.message, hr, row.help);
}

HRESULT CScpiObject::Output(const Exchange& x, std::string_view text) {
  CComVariant command = CommandVariant(text);
  return x.session()->Output(command);
}

HRESULT CScpiObject::Query(const Exchange& x, std::string_view text, VARIANT* result) {
  CComVariant command = CommandVariant(text);
  return x.session()->Query(command, result);
}

HRESULT CScpiObject::Send(const MemberRow& row, std::string_view value) {
  Exchange x(link());
  if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
  std::string command(row.command);
  command.append(value);
  const HRESULT hr = Output(x, command);
  return FAILED(hr) ? Fail(x, row) : hr;
}

HRESULT CScpiObject::OutOfMemory(const MemberRow& row, HRESULT hr) {
  Exchange x(link());
  if (HRESULT connected = Connected(x, row.help); FAILED(connected)) return connected;
  return Fail(x, row, hr);
}

HRESULT CScpiObject::Command(const MemberRow& row) {
  return Guarded(row, [&] { return Send(row, {}); });
}
HRESULT CScpiObject::PutNumber(const MemberRow& row, double value) {
  return Guarded(row, [&] { return Send(row, FormatTenDigits(value)); });
}
HRESULT CScpiObject::PutInteger(const MemberRow& row, long long value) {
  return Guarded(row, [&] { return Send(row, IntegerText(value)); });
}

HRESULT CScpiObject::PutText(const MemberRow& row, BSTR text) {
  return Guarded(row, [&] { return PutTextBody(row, text); });
}

HRESULT CScpiObject::PutTextBody(const MemberRow& row, BSTR text) {
  const std::u16string_view wide = text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
  if (!SplicesSafely(wide)) {
    // A line end or a ";" inside the text would end the command early and send the rest as another.
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    return x.reporter().ReportError(row.message, E_INVALIDARG, row.help);
  }
  return Send(row, to_ansi(wide));
}

HRESULT CScpiObject::PutState(const MemberRow& row, STATE value) {
  static constexpr KeywordRow kStates[] = {{Vlr81470_State_OFF, "OFF", 3}, {Vlr81470_State_ON, "ON", 2}};
  return PutKeyword(row, value, kStates);
}

HRESULT CScpiObject::PutKeyword(const MemberRow& row, LONG value, std::span<const KeywordRow> keywords) {
  return Guarded(row, [&] {
    for (const KeywordRow& k : keywords)
      if (k.value == value) return Send(row, k.keyword);
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    return Fail(x, row);
  });
}

HRESULT CScpiObject::GetNumber(const MemberRow& row, DOUBLE* value) {
  if (!value) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    CComVariant result;
    result.vt = VT_R8;
    result.dblVal = 0;
    const HRESULT hr = Query(x, row.command, &result);
    if (FAILED(hr)) return Fail(x, row);
    if (result.vt != VT_R8 && FAILED(VariantChangeType(&result, &result, 0, VT_R8))) return Fail(x, row);
    *value = result.dblVal;
    return hr;
  });
}

namespace {

// The reply as text, one trailing line feed removed; false when the reply is not text.
bool ReplyText(const VARIANT& reply, std::u16string& text) {
  if (reply.vt != VT_BSTR) return false;
  text.assign(reply.bstrVal ? std::u16string_view(reply.bstrVal, SysStringLen(reply.bstrVal)) : std::u16string_view());
  if (!text.empty() && text.back() == u'\n') text.pop_back();
  return true;
}

}  // namespace

HRESULT CScpiObject::GetText(const MemberRow& row, BSTR* text) {
  if (!text) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    CComVariant result;
    const HRESULT hr = Query(x, row.command, &result);
    std::u16string reply;
    if (FAILED(hr) || !ReplyText(result, reply)) return Fail(x, row);
    *text = NewBstr(reply).Detach();
    return hr;
  });
}

HRESULT CScpiObject::GetState(const MemberRow& row, StateReply how, STATE* value) {
  if (!value) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    CComVariant result;
    if (how == StateReply::kDouble) {
      result.vt = VT_R8;
      result.dblVal = 0;
    } else if (how == StateReply::kLong) {
      result.vt = VT_I4;
      result.lVal = 0;
    }
    const HRESULT hr = Query(x, row.command, &result);
    if (FAILED(hr) || FAILED(VariantChangeType(&result, &result, 0, VT_R8))) return Fail(x, row);
    if (result.dblVal == 1.0) {
      *value = Vlr81470_State_ON;
    } else if (result.dblVal == 0.0) {
      *value = Vlr81470_State_OFF;
    } else {
      return Fail(x, row);
    }
    return hr;
  });
}

HRESULT CScpiObject::GetKeyword(const MemberRow& row, std::span<const KeywordRow> keywords, LONG* value) {
  if (!value) return E_POINTER;
  return Guarded(row, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, row.help); FAILED(hr)) return hr;
    CComVariant result;
    const HRESULT hr = Query(x, row.command, &result);
    if (FAILED(hr) || result.vt != VT_BSTR) return Fail(x, row);
    const std::string reply = to_ansi(std::u16string_view(result.bstrVal, SysStringLen(result.bstrVal)));
    const KeywordRow* match = MatchKeyword(reply, keywords);
    if (!match) return Fail(x, row);
    *value = match->value;
    return hr;
  });
}
