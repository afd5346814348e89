/*
 * Turns the calls of the COM session into plain C++ values, and each failed result into an
 * exception raised by RaiseFailure. Commands go out as text through Output; replies come back
 * through the Enter methods, or through Query, which writes and reads in one call. ScopeSession
 * holds the session pointer without a reference of its own, so the caller must keep the session
 * alive while using it. The pauses and message boxes of the plug-ins are here too.
 */
#include "scope_session.h"

#include <chrono>
#include <thread>

#include "atl.h"
#include "codepage.h"
#include "mglobal.h"
#include "runtime.h"
#include "win.h"

namespace {

thread_local PlugInSleeper t_sleeper;

// The length comes from the BSTR itself, so embedded nulls are kept and a null BSTR counts as
// length 0.
std::string Text(const BSTR b) { return to_utf8(std::u16string_view(b, SysStringLen(b))); }

std::string TextOf(const VARIANT& v) {
  if (v.vt == VT_BSTR) return Text(v.bstrVal);
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return {};
  return Text(text.bstrVal);
}

}  // namespace

void RaiseFailure(HRESULT hr, const std::string& doing) {
  std::string description = doing;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's error object, so this description cannot turn up again
  // with a later failure. Without one, the text is just what was being done.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)) && text.Length()) description = doing + ": " + Text(text.m_str);
  }
  // Raise throws, so code after a RaiseFailure call runs only when the call before it succeeded.
  vlr::forms::Err().Raise(hr, "ScopeSession", description);
}

void ScopeSession::Output(const std::string& command) {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  if (HRESULT hr = session_->Output(CComVariant(from_utf8(command))); FAILED(hr)) RaiseFailure(hr, "writing " + command);
}

std::string ScopeSession::Query(const std::string& command) {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComVariant reply;
  if (HRESULT hr = session_->Query(CComVariant(from_utf8(command)), &reply); FAILED(hr))
    RaiseFailure(hr, "querying " + command);
  return TextOf(reply);
}

void ScopeSession::EnterNumbers(std::vector<double>& values) {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComVariant v;
  v.vt = VT_ARRAY | VT_R8;
  // The array goes in already sized to the caller's vector: the 11 slots of AcquireWaveform's
  // preamble make an array of 11 doubles.
  v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  if (!v.parray) RaiseFailure(E_OUTOFMEMORY, "reading numbers");
  if (HRESULT hr = session_->Enter(&v, CComBSTR(u"K")); FAILED(hr)) RaiseFailure(hr, "reading numbers");
  double* data = nullptr;
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  for (size_t i = 0; i < values.size(); ++i) values[i] = data[i];
  SafeArrayUnaccessData(v.parray);
}

double ScopeSession::EnterNumber() {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComVariant v(0.0);
  if (HRESULT hr = session_->Enter(&v, CComBSTR(u"K")); FAILED(hr)) RaiseFailure(hr, "reading a number");
  // The variant goes in as a double; if it comes back as another type it is converted, and a reply
  // that is no number raises a type mismatch.
  if (v.vt != VT_R8 && FAILED(VariantChangeType(&v, &v, 0, VT_R8))) RaiseFailure(DISP_E_TYPEMISMATCH, "reading a number");
  return v.dblVal;
}

std::string ScopeSession::EnterText() {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComVariant v(std::u16string_view{});
  if (HRESULT hr = session_->Enter(&v, CComBSTR(u"K")); FAILED(hr)) RaiseFailure(hr, "reading a reply");
  return TextOf(v);
}

std::vector<std::int16_t> ScopeSession::EnterBlock(const char* format) {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComVariant v;
  if (HRESULT hr = session_->Enter(&v, CComBSTR(from_utf8(format))); FAILED(hr)) RaiseFailure(hr, "reading the data");
  // Both block formats must arrive as an array of 16-bit integers; the raw copy below would
  // misread elements of another size.
  if (v.vt != (VT_ARRAY | VT_I2) || !v.parray) RaiseFailure(DISP_E_TYPEMISMATCH, "reading the data");
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  // Both bounds are inclusive: 0 to 999 gives 1000 elements, and an empty array with bounds 0 and
  // -1 gives none.
  std::vector<std::int16_t> out(static_cast<size_t>(hi - lo + 1));
  std::int16_t* data = nullptr;
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  std::copy(data, data + out.size(), out.begin());
  SafeArrayUnaccessData(v.parray);
  return out;
}

std::string ScopeSession::InterfaceType() {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComBSTR type;
  if (HRESULT hr = session_->get_InterfaceType(&type); FAILED(hr)) RaiseFailure(hr, "reading the interface type");
  return Text(type.m_str);
}

std::string ScopeSession::Address() {
  if (!session_) RaiseFailure(E_POINTER, "no instrument session");
  CComBSTR address;
  if (HRESULT hr = session_->get_Address(&address); FAILED(hr)) RaiseFailure(hr, "reading the address");
  return Text(address.m_str);
}

// Handing back the previous sleeper lets a test put it in place again when it is done.
PlugInSleeper SetPlugInSleeper(PlugInSleeper sleeper) { return std::exchange(t_sleeper, std::move(sleeper)); }

void PlugInSleep(int ms) {
  if (t_sleeper) return t_sleeper(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PlugInMessage(const std::string& text) {
  MessageBoxW(nullptr, from_utf8(text).c_str(), from_utf8(MGlobal::Family().library).c_str(), MB_OK);
}
