/*
 * Implements a COM control that talks to an instrument through one held I/O session, m_IO.
 * Interface methods run most of their work inside Guard and pass it on to shared helpers for
 * connecting, transfers, locale texts and persistence. A session is taken or dropped through
 * SetSession, which keeps the event sink advised on the same object that m_IO holds. Transfers
 * open a session from m_Address when none is held, so a caller need not connect first. InitNew or
 * one of the Load methods has to run before error texts are needed, because they fill the message
 * table. The stream form of persistence reuses the property-bag code through an in-memory bag.
 */
#include "vlr6261a_ctl.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "address_collection.h"
#include "control_errors.h"
#include "declares_and_globals.h"
#include "locale_us.h"
#include "runtime.h"
#include "screens.h"

using vlr::ioctl::RaiseError;
using vlr::ioctl::Trap;

namespace {

constexpr const char16_t* kSource = u"VelorinGenericIOLib.Vlr6261A";
// The run time's error 9, as a control raises it.
constexpr HRESULT kErrSubscript = static_cast<HRESULT>(0x800A0009);

// US-English text of message 753, for a failure before any texts were loaded.
constexpr const char16_t* kNoResourceText =
    u"The country code specified has no resource file associated with it, the default code (1) will be used instead.";

// Folds only the letters a to z, so "gpib0::22" equals "GPIB0::22" while accented letters must
// match exactly. Connecting and setting the address use this to decide whether the address has
// really changed.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// Must fold exactly as EqualNoCase does, or the search for instruments and the address comparison
// would disagree on what a duplicate is.
std::u16string UpperAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR is the
// empty string.
std::u16string TextOf(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A null session and a failing one both give the empty text, which Connected reads as not
// connected.
std::u16string SessionAddress(IVlrIOSession* io) {
  CComBSTR a;
  if (!io || FAILED(io->get_Address(&a))) return {};
  return TextOf(a);
}

// C++ failures never leave the control: a boundary answers them as the platform would.
template <class F>
HRESULT Guard(F&& body) {
  try {
    return body();
  } catch (const vlr::forms::ErrorRaised& e) {
    // A negative number is already an HRESULT and passes unchanged. A positive one is a run-time
    // error number put into the control facility: 9 becomes 0x800A0009.
    const HRESULT hr = e.err().Number < 0 ? e.err().Number
                                          : static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(e.err().Number & 0xFFFF));
    return RaiseError(hr, from_utf8(e.err().Source), from_utf8(e.err().Description));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The three named properties share one page. The fourth row has no property name and only adds a
// second page; the row of nulls ends the table.
const ATL_PROPMAP_ENTRY kPropertyMap[] = {
    {u"Address", kDispAddress, &CLSID_SessionProperties, VT_BSTR},
    {u"ReadWriteTerminator", kDispReadWriteTerminator, &CLSID_SessionProperties, VT_VARIANT},
    {u"Timeout", kDispTimeout, &CLSID_SessionProperties, VT_VARIANT},
    {nullptr, DISPID_UNKNOWN, &CLSID_InstrumentCommPage, VT_EMPTY},
    {nullptr, 0, nullptr, VT_EMPTY},
};

}  // namespace

// Called by the session's event source; only the status goes on to the owner, which decides
// whether the host hears of it.
HRESULT CVlr6261ASessionSink::SRQ(BSTR, BYTE status) {
  owner_->SessionServiceRequest(status);
  return S_OK;
}

CVlr6261A::CVlr6261A() : m_ReadWriteTerminator(static_cast<SHORT>(10)) {
  m_sizeExtent = SIZEL{kFaceHiMetric, kFaceHiMetric};
  m_sizeNatural = m_sizeExtent;
}

// Unadvises the sink so that no session event can reach a destroyed control. The connection itself
// is not closed here, and no disconnect event is fired.
CVlr6261A::~CVlr6261A() { SetSession(nullptr); }

const ATL_PROPMAP_ENTRY* CVlr6261A::GetPropertyMap() { return kPropertyMap; }

// Holding a session is not enough: it must also report an address. m_IO can therefore be set while
// this is false, a state DoConnect handles by re-targeting the held session.
bool CVlr6261A::Connected() { return m_IO && !SessionAddress(m_IO).empty(); }

// Sets the flag that IsDirty answers from and that a successful Save may clear, then notifies the
// container.
void CVlr6261A::MarkChanged(DISPID dispid) {
  m_bRequiresSave = TRUE;
  FireOnChanged(dispid);
}

// The id must be one of those LoadLocale fills, 750 to 757, since it is turned straight into an
// index: 756 reads slot 6.
std::u16string CVlr6261A::Message(LONG id) const { return m_Messages[static_cast<std::size_t>(id - 750)]; }

// The old session is unadvised before m_IO is replaced. m_advised is kept apart from m_IO because
// a session may be held without its events having been advised.
void CVlr6261A::SetSession(IVlrIOSession* session) {
  if (m_advised) {
    m_sink.DispEventUnadvise(m_advised);
    m_advised.Release();
  }
  m_IO = session;
  // A session without events (one a host made itself) is still a session.
  if (m_IO && SUCCEEDED(m_sink.DispEventAdvise(m_IO))) m_advised = m_IO;
  // A refused advise may leave error information on the thread. Callers that need an earlier error
  // must take it before calling here, as DoConnect does.
  SetErrorInfo(0, nullptr);
}

// Reports m_Address, so it has to run before a caller overwrites that field with the next address.
void CVlr6261A::FireDisconnect() {
  if (EventsFrozen()) return;
  CComBSTR address(m_Address.c_str());
  Fire_OnDisconnect(FindPoint(DIID___Vlr6261A), address.m_str);
  SetErrorInfo(0, nullptr);  // the host's handler's failures stay with it
}

// While the container has events frozen the request is dropped, not queued.
void CVlr6261A::SessionServiceRequest(BYTE status) {
  if (EventsFrozen()) return;
  // The status byte arrives as 0 to 255, never sign-extended.
  Fire_OnSRQ(FindPoint(DIID___Vlr6261A), static_cast<SHORT>(static_cast<unsigned>(status)));
  SetErrorInfo(0, nullptr);
}

// The manager is created at first need and then kept, so connecting and searching share one
// object.
HRESULT CVlr6261A::EnsureManager() {
  if (m_IOManager) return S_OK;
  return CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrIOManager),
                          reinterpret_cast<void**>(&m_IOManager));
}

// ---- connecting

HRESULT CVlr6261A::DoConnect(const std::u16string& address) {
  // An empty argument means the stored address. The target stays in a local until the end, so a
  // failed open does not put it into m_Address.
  std::u16string target = m_Address;
  if (!address.empty()) {
    if (!EqualNoCase(address, m_Address)) {
      MarkChanged(kDispAddress);
      // Moving to another address closes the live connection first, which fires the disconnect
      // event. Asking for the address already connected falls to the branch below and leaves the
      // session alone.
      if (Connected()) {
        const HRESULT hr = DoDisconnect();
        if (FAILED(hr)) return hr;
      }
    } else if (Connected()) {
      return S_OK;
    }
    target = address;
  }
  // Reached with a session when no address was given, or when the held one reports no address; a
  // change of address on a live connection has already emptied m_IO.
  if (m_IO) {
    // A held session is re-targeted first; one that cannot be is dropped.
    if (FAILED(m_IO->Open(CComVariant(CComBSTR(target.c_str()))))) {
      SetErrorInfo(0, nullptr);
      DoDisconnect();
      SetErrorInfo(0, nullptr);
    } else {
      m_Address = SessionAddress(m_IO);
    }
  }
  // Asked again because the re-targeting above may have succeeded, in which case no new session is
  // wanted.
  if (!Connected()) {
    HRESULT hr = EnsureManager();
    if (FAILED(hr)) return hr;
    CComPtr<IVlrIOSession> session;
    hr = m_IOManager->Open(CComBSTR(target.c_str()), &session);
    // A success code without a session counts as a failure too, and gets the control's own error
    // text below.
    if (FAILED(hr) || !session) {
      // Nothing is held after a connection that did not come about.
      CComPtr<IErrorInfo> cause;
      // Taken off the thread first because SetSession clears the error information; it is put back
      // below so the caller sees the manager's own reason.
      if (FAILED(hr)) GetErrorInfo(0, &cause);
      SetSession(nullptr);
      if (FAILED(hr)) {
        SetErrorInfo(0, cause);
        return hr;
      }
      return RaiseError(kErrCouldNotConnect, u"VelorinGenericIOCtl",
                        u"Couldn't Connect to instrument at " + target + u".");
    }
    // The false makes the control's stored terminator and time-out go to the new session, not the
    // other way round.
    hr = AttachSession(session, false);
    if (FAILED(hr)) return hr;
  }
  // Replaces the session's spelling of the address, which AttachSession stored, with the text that
  // was asked for.
  m_Address = target;
  return S_OK;
}

// Having no session is a success without an event. If the close fails, the session stays held and
// no event is fired, so the control's state still matches the connection.
HRESULT CVlr6261A::DoDisconnect() {
  if (!m_IO) return S_OK;
  CComPtr<IVlrIOConnection> connection;
  HRESULT hr = m_IO->get_Connection(&connection);
  if (SUCCEEDED(hr) && connection) hr = connection->Close();
  if (FAILED(hr)) return hr;
  // The session is let go before the event, so a host handler that asks already finds the control
  // disconnected and may connect again.
  SetSession(nullptr);
  FireDisconnect();
  return S_OK;
}

// Takes hold of the session and brings both sides into agreement. With take_from_session the
// control adopts the session's terminator and time-out; otherwise it imposes its own.
HRESULT CVlr6261A::AttachSession(IVlrIOSession* session, bool take_from_session) {
  SetSession(session);
  if (!m_IO) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  if (take_from_session) {
    SHORT terminator = 0;
    if (FAILED(hr = m_IO->get_WriteTerminator(&terminator))) return hr;
    // PutTerminator also writes the value back for both directions: a session writing with 10 and
    // reading with 13 ends up with 10 for both.
    if (FAILED(hr = PutTerminator(CComVariant(terminator)))) return hr;
    LONG timeout = 0;
    if (FAILED(hr = m_IO->get_Timeout(&timeout))) return hr;
    m_Timeout = timeout;
    // The service-request setting goes the other way even here: the control's own flag is applied
    // to the session handed in.
    if (FAILED(hr = ApplyServiceRequestSetting())) return hr;
  } else {
    // The session keeps the service-request state the server gives a new one.
    if (FAILED(hr = PutTerminator(m_ReadWriteTerminator))) return hr;
    if (FAILED(hr = m_IO->put_Timeout(m_Timeout))) return hr;
  }
  m_Address = SessionAddress(m_IO);
  if (take_from_session) {
    MarkChanged(kDispReadWriteTerminator);
    MarkChanged(kDispTimeout);
  }
  return S_OK;
}

// A session without the GPIB interface is a success, so that sessions of other kinds can be
// attached.
HRESULT CVlr6261A::ApplyServiceRequestSetting() {
  CComPtr<IVlrGpibSession> gpib = CComPtr<IVlrGpibSession>::from(m_IO.get());
  if (!gpib) {
    SetErrorInfo(0, nullptr);  // only GPIB sessions have service requests
    return S_OK;
  }
  return gpib->put_SRQEnable(m_OnSRQEnabled ? 2 : 0);
}

// Tests for a held session and not for Connected, so a session without an address is used as it
// stands. The empty text makes DoConnect use the stored address.
HRESULT CVlr6261A::EnsureSession() { return m_IO ? S_OK : DoConnect(u""); }

HRESULT CVlr6261A::Connect(BSTR* Address) {
  // A null pointer and a null string both mean the stored address.
  return Trap(Guard([&] { return DoConnect(Address ? TextOf(*Address) : std::u16string()); }));
}

HRESULT CVlr6261A::Disconnect() { return Trap(Guard([&] { return DoDisconnect(); })); }

HRESULT CVlr6261A::get_IsConnected(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Connected() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// ---- properties

HRESULT CVlr6261A::get_Address(BSTR* pVal) {
  // Answers from the stored text without asking the session, unlike the terminator and time-out
  // getters. The caller owns the returned string.
  if (!pVal) return E_POINTER;
  *pVal = SysAllocStringLen(m_Address.data(), static_cast<UINT>(m_Address.size()));
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVlr6261A::put_Address(BSTR New_Address) {
  return Guard([&]() -> HRESULT {
    const std::u16string address = TextOf(New_Address);
    // A new spelling that differs only in case is ignored, so the old spelling stays and nothing
    // is marked as changed.
    if (EqualNoCase(address, m_Address)) return S_OK;
    // Without a session the address is only stored; the next transfer or Connect opens it.
    if (!m_IO) {
      m_Address = address;
      MarkChanged(kDispAddress);
      return S_OK;
    }
    // The empty address means disconnect. It cannot go through DoConnect, which would read it as a
    // request for the stored address.
    if (address.empty()) {
      DoDisconnect();
      SetErrorInfo(0, nullptr);
      m_Address.clear();
      MarkChanged(kDispAddress);
      return S_OK;
    }
    const std::u16string old = m_Address;
    HRESULT hr = DoDisconnect();
    if (SUCCEEDED(hr)) hr = DoConnect(address);
    // Notified before the outcome is looked at, so the container re-reads the property after a
    // failure as well.
    MarkChanged(kDispAddress);
    if (FAILED(hr)) {
      // The property goes back to the old address, but a connection that was closed for the change
      // is not opened again.
      m_Address = old;
      return Trap(hr);
    }
    m_Address = address;
    MarkChanged(kDispAddress);
    return S_OK;
  });
}

HRESULT CVlr6261A::get_ReadWriteTerminator(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  // A held session is the authority: its write terminator replaces the stored value, without
  // marking the control as changed. Without a session the stored value is answered.
  if (m_IO) {
    SHORT terminator = 0;
    const HRESULT hr = m_IO->get_WriteTerminator(&terminator);
    if (FAILED(hr)) return hr;
    m_ReadWriteTerminator = CComVariant(terminator);
  }
  return VariantCopy(pVal, &m_ReadWriteTerminator);
}

// Accepts -1 for no terminator or a character code from 0 to 255. The number 13 and the text "13"
// both give 13, empty text gives -1, and "abc" is refused with message 754.
HRESULT CVlr6261A::PutTerminator(const VARIANT& given) {
  CComVariant value;
  // Follows a by-reference argument to its value, so the type tests below see the real type.
  HRESULT hr = VariantCopyInd(&value, &given);
  if (FAILED(hr)) return hr;
  // Stays -1 for an empty VARIANT or empty text, since neither branch below assigns it.
  SHORT code = -1;
  bool numeric = false;
  if (value.vt == VT_BSTR) {
    // Numeric text counts as its number; the empty text stands for no terminator.
    CComVariant number;
    numeric = SysStringLen(value.bstrVal) > 0 && SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8));
    if (numeric) value = number;
  } else {
    // These types are ruled out by hand and end in message 754, except VT_EMPTY, which stands for
    // no terminator.
    numeric = value.vt != VT_EMPTY && value.vt != VT_NULL && value.vt != VT_ERROR && value.vt != VT_DISPATCH &&
              value.vt != VT_UNKNOWN && !(value.vt & VT_ARRAY);
  }
  const bool empty_text = value.vt == VT_EMPTY || (value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0);
  if (numeric) {
    CComVariant converted;
    hr = VariantChangeType(&converted, &value, 0, VT_I2);  // halves go to the even neighbour
    // A number too large for 16 bits, such as 40000, fails here with the conversion's own error;
    // 300 converts and is refused by the range check with message 754.
    if (FAILED(hr)) return Trap(hr);
    code = converted.iVal;
  } else if (!empty_text) {
    return RaiseError(kErrTerminator, kSource, Message(754), u"Vlr6261A.hlp", vlr::ioctl::kHelpContext);
  }
  if (code != -1 && (code < 0 || code > 255))
    return RaiseError(kErrTerminator, kSource, Message(754), u"Vlr6261A.hlp", vlr::ioctl::kHelpContext);
  // The session is asked before the field is set, so a refusal leaves the property's stored value
  // and its change mark alone.
  if (m_IO) {
    if (FAILED(hr = m_IO->put_WriteTerminator(code))) return hr;
    if (FAILED(hr = m_IO->put_ReadTerminator(code))) return hr;
  }
  // Stored as a 16-bit integer whatever type was given, so the text "10" reads back as the number
  // 10.
  m_ReadWriteTerminator = CComVariant(code);
  MarkChanged(kDispReadWriteTerminator);
  return S_OK;
}

HRESULT CVlr6261A::put_ReadWriteTerminator(VARIANT New_ReadWriteTerminator) {
  return Guard([&] { return PutTerminator(New_ReadWriteTerminator); });
}

HRESULT CVlr6261A::get_Timeout(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // Done before anything can fail, so the caller gets a valid empty VARIANT with every error from
  // here on.
  VariantInit(pVal);
  return Trap(Guard([&]() -> HRESULT {
    // As with the terminator, a held session's value refreshes the stored one.
    if (m_IO) {
      LONG timeout = 0;
      const HRESULT hr = m_IO->get_Timeout(&timeout);
      if (FAILED(hr)) return hr;
      m_Timeout = timeout;
    }
    pVal->vt = VT_I4;
    pVal->lVal = m_Timeout;
    return S_OK;
  }));
}

HRESULT CVlr6261A::put_Timeout(VARIANT New_Timeout) {
  return Trap(Guard([&]() -> HRESULT {
    CComVariant converted;
    HRESULT hr = VariantChangeType(&converted, &New_Timeout, 0, VT_I4);
    if (FAILED(hr)) return hr;
    // The session must accept the value first; if it refuses, the stored time-out and the change
    // mark stay as they were.
    if (m_IO && FAILED(hr = m_IO->put_Timeout(converted.lVal))) return hr;
    m_Timeout = converted.lVal;
    MarkChanged(kDispTimeout);
    return S_OK;
  }));
}

HRESULT CVlr6261A::get_IO(IVlrIOSession** pVal) {
  if (!pVal) return E_POINTER;
  // The caller gets its own reference; with no session held this is a success with a null pointer.
  return m_IO.CopyTo(pVal);
}

HRESULT CVlr6261A::putref_IO(IVlrIOSession* new_io) {
  return Trap(Guard([&]() -> HRESULT {
    if (!new_io) {
      SetSession(nullptr);  // released, not closed
      return S_OK;
    }
    // Holds the new session while the old one is closed and the disconnect event runs host code,
    // either of which might release it.
    CComPtr<IVlrIOSession> keep(new_io);
    // A connected session is closed and its event fired before the swap. One that reports no
    // address is simply replaced by AttachSession.
    if (Connected()) {
      const HRESULT hr = DoDisconnect();
      if (FAILED(hr)) return hr;
    }
    return AttachSession(keep, true);
  }));
}

HRESULT CVlr6261A::get_OnSRQEnabled(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_OnSRQEnabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CVlr6261A::put_OnSRQEnabled(VARIANT_BOOL New_OnSRQEnabled) {
  return Guard([&]() -> HRESULT {
    // Set before the session is told, because ApplyServiceRequestSetting reads this field. Without
    // a session it is stored, and AttachSession sends it to a session a caller hands in.
    m_OnSRQEnabled = New_OnSRQEnabled != VARIANT_FALSE;
    if (m_IO) {
      // The session's refusal reaches the caller as the session reported it.
      const HRESULT hr = ApplyServiceRequestSetting();
      if (FAILED(hr)) return hr;
    }
    MarkChanged(kDispOnSRQEnabled);
    return S_OK;
  });
}

HRESULT CVlr6261A::get_CountryCode(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_CountryCode;
  return S_OK;
}

HRESULT CVlr6261A::put_CountryCode(LONG New_CountryCode) {
  return Guard([&]() -> HRESULT {
    // Must come before LoadLocale, which puts 1 here when it falls back to the default resource.
    // The property then reads 1 and not the code that was asked for.
    m_CountryCode = New_CountryCode;
    const HRESULT hr = LoadLocale(New_CountryCode);
    if (FAILED(hr)) return hr;
    MarkChanged(kDispCountryCode);
    return S_OK;
  });
}

HRESULT CVlr6261A::LoadLocale(LONG country_code) {
  bool used_default = false;
  m_LocaleResource = vlr::ioctl::LookupResource(country_code, used_default);
  if (used_default) m_CountryCode = 1;
  if (!m_LocaleResource) {
    m_CountryCode = 1;
    // Slot 3 is message 753, still in the language loaded before, so this error can be shown in
    // the user's last language.
    const std::u16string text = m_Messages[3].empty() ? std::u16string(kNoResourceText) : m_Messages[3];
    return RaiseError(kErrNoResource, kSource, text, u"Vlr6261A.hlp", vlr::ioctl::kHelpContext);
  }
  // The texts are asked for by name, as of any object that says it is a resource object.
  LPOLESTR name = const_cast<LPOLESTR>(u"LoadResString");
  DISPID id = 0;
  // One name lookup serves the eight calls of the loop.
  HRESULT hr = m_LocaleResource->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
  if (FAILED(hr)) return Trap(hr);
  for (LONG message = 750; message <= 757; ++message) {
    VARIANTARG arg;
    arg.vt = VT_I4;
    arg.lVal = message;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    CComVariant text;
    EXCEPINFO excep{};
    hr = m_LocaleResource->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &text, &excep, nullptr);
    // The details of an exception come in excep, whose strings the caller has to free. They are
    // copied into error information first, and an scode of zero becomes E_FAIL so that the failure
    // is not lost.
    if (hr == DISP_E_EXCEPTION) {
      hr = excep.scode ? excep.scode : E_FAIL;
      RaiseError(hr, TextOf(excep.bstrSource), TextOf(excep.bstrDescription));
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
    }
    // Converts in place, so a result that is not a string is still stored as text.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &text, 0, VT_BSTR);
    if (FAILED(hr)) return Trap(hr);
    // Message 750 goes to slot 0 and 757 to slot 7, the order Message relies on.
    m_Messages[static_cast<std::size_t>(message - 750)] = TextOf(text.bstrVal);
  }
  return S_OK;
}

// ---- transfers

HRESULT CVlr6261A::Enter(VARIANT* result, BSTR* Format) {
  if (!result) return E_POINTER;
  return Trap(Guard([&]() -> HRESULT {
    HRESULT hr = EnsureSession();
    if (FAILED(hr)) return hr;
    // A missing format, by null pointer or null string, is passed on as an empty string.
    CComBSTR format(Format && *Format ? *Format : u"");
    return m_IO->Enter(result, format);
  }));
}

HRESULT CVlr6261A::Output(BSTR OutputString) {
  return Trap(Guard([&]() -> HRESULT {
    HRESULT hr = EnsureSession();
    if (FAILED(hr)) return hr;
    // The text is copied into a VARIANT of its own, and a null string goes out as an empty one.
    return m_IO->Output(CComVariant(CComBSTR(TextOf(OutputString).c_str())));
  }));
}

HRESULT CVlr6261A::ReadBytes(LONG NumberBytes, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  return Trap(Guard([&]() -> HRESULT {
    HRESULT hr = EnsureSession();
    if (FAILED(hr)) return hr;
    // An array of bounds 1 to NumberBytes; nothing smaller can be dimensioned.
    if (NumberBytes < 1) return RaiseError(kErrSubscript, kSource, u"Subscript out of range");
    SAFEARRAYBOUND bound{static_cast<ULONG>(NumberBytes), 1};
    SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
    if (!bytes) return E_OUTOFMEMORY;
    // Goes in as the number wanted and comes back as the number read. The array is passed by
    // address too, so the session may replace it.
    LONG count = NumberBytes;
    hr = m_IO->ReadBytes(&count, &bytes);
    if (FAILED(hr)) {
      SafeArrayDestroy(bytes);
      return hr;
    }
    // A session may hand back an array of its own bounds: the caller's counts from 1 and
    // holds the bytes read, no more.
    LONG lower = 1, upper = 0;
    if (bytes && (FAILED(SafeArrayGetLBound(bytes, 1, &lower)) || FAILED(SafeArrayGetUBound(bytes, 1, &upper)))) {
      SafeArrayDestroy(bytes);
      return E_UNEXPECTED;
    }
    // The reported count is kept within what the array holds. With 100 elements, a count of 20
    // gives 20 and a count of 200 gives 100; no array gives 0.
    const LONG got = std::clamp<LONG>(count, 0, bytes ? upper - lower + 1 : 0);
    // An array that already runs from 1 to the bytes read is handed on as it is. One running from
    // 0 to 99 with 20 bytes read is copied into a new array from 1 to 20.
    if (!bytes || lower != 1 || upper != got) {
      SAFEARRAYBOUND from_one{static_cast<ULONG>(got), 1};
      SAFEARRAY* own = SafeArrayCreate(VT_UI1, 1, &from_one);
      if (!own) {
        SafeArrayDestroy(bytes);
        return E_OUTOFMEMORY;
      }
      if (got > 0) std::memcpy(own->pvData, bytes->pvData, static_cast<size_t>(got));
      SafeArrayDestroy(bytes);
      bytes = own;
    }
    // Ownership of the array passes to the caller's VARIANT, so nothing may destroy it after this
    // point.
    pVal->vt = VT_ARRAY | VT_UI1;
    pVal->parray = bytes;
    return S_OK;
  }));
}

HRESULT CVlr6261A::WriteBytes(SAFEARRAY** Bytes) {
  return Trap(Guard([&]() -> HRESULT {
    // Refused before EnsureSession, so a missing array does not open a connection.
    if (!Bytes || !*Bytes) return E_INVALIDARG;
    HRESULT hr = EnsureSession();
    if (FAILED(hr)) return hr;
    LONG lower = 0, upper = -1;
    if (FAILED(hr = SafeArrayGetLBound(*Bytes, 1, &lower)) || FAILED(hr = SafeArrayGetUBound(*Bytes, 1, &upper)))
      return hr;
    // The whole first dimension is sent, wherever it starts: bounds 5 to 14 give 10 bytes.
    return m_IO->WriteBytes(upper - lower + 1, Bytes);
  }));
}

HRESULT CVlr6261A::WriteIEEEBlock(BSTR command, VARIANT OutArray, IOControl_ByteOrder OutByteOrder,
                                  IOControl_BlockType* OutDataSize) {
  return Trap(Guard([&]() -> HRESULT {
    HRESULT hr = EnsureSession();
    if (FAILED(hr)) return hr;
    const LONG size = OutDataSize ? static_cast<LONG>(*OutDataSize) : 0;
    // Only 1 to 5 are passed on as given; a missing pointer or another value becomes 0.
    const LONG element = size >= 1 && size <= 5 ? size : 0;
    CComPtr<IVlrBlockFormatter> formatter;
    hr = CoCreateInstance(CLSID_VlrBlockFormatter, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrBlockFormatter),
                          reinterpret_cast<void**>(&formatter));
    if (FAILED(hr)) return hr;
    CComVariant bytes;
    LONG length = 0;
    hr = formatter->FormatBlock(OutArray, element, static_cast<LONG>(OutByteOrder),
                                CComVariant(CComBSTR(TextOf(command).c_str())), &bytes, &length);
    if (FAILED(hr)) return hr;
    // The raw write below needs a byte array, so a formatter result of another type stops here
    // before anything is sent.
    if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return E_UNEXPECTED;
    // Command and block go out in one raw write; the array's bounds give its count.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(bytes.parray, 1, &lower);
    SafeArrayGetUBound(bytes.parray, 1, &upper);
    return m_IO->WriteBytes(upper - lower + 1, &bytes.parray);
  }));
}

HRESULT CVlr6261A::ReadIEEEBlock(VARIANT* ResultArray, IOControl_ByteOrder InstrumentByteOrder,
                                 IOControl_BlockType InstrumentDataSize) {
  if (!ResultArray) return E_POINTER;
  return Trap(Guard([&] {
    return DoReadIEEEBlock(ResultArray, static_cast<LONG>(InstrumentByteOrder), static_cast<LONG>(InstrumentDataSize));
  }));
}

// The block is read completely into a local VARIANT before the caller's variable is touched, so a
// failed read leaves it unchanged. After that the data is handed over whole or converted element
// by element.
HRESULT CVlr6261A::DoReadIEEEBlock(VARIANT* result, LONG byte_order, LONG block_type) {
  HRESULT hr = EnsureSession();
  if (FAILED(hr)) return hr;
  CComPtr<IVlrBlockIO> block_io = CComPtr<IVlrBlockIO>::from(m_IO.get());
  if (!block_io) return E_NOINTERFACE;
  CComPtr<IVlrFormattedIO> formatted;
  if (FAILED(hr = block_io->get_FormattedIO(&formatted))) return hr;
  if (!formatted) return E_NOINTERFACE;
  // Byte order, element type and the read each go through a newly fetched reader, so this relies
  // on the settings holding between fetches. Both settings have to come before ReadBlock.
  auto reader = [&](CComPtr<IVlrBlockReader>& r) { return formatted->get_BlockReader(&r); };
  CComPtr<IVlrBlockReader> r1, r2, r3;
  if (FAILED(hr = reader(r1)) || FAILED(hr = r1->put_SwapBytes(byte_order == 1 ? VARIANT_TRUE : VARIANT_FALSE)))
    return hr;
  // Types 1 to 5 become 6 to 10, so 3 is sent as 8; other values are sent as 0.
  if (FAILED(hr = reader(r2)) || FAILED(hr = r2->put_ElementType(block_type >= 1 && block_type <= 5 ? block_type + 5 : 0)))
    return hr;

  // What the caller's variable can take: -1 no array, 0 an array that takes no element.
  VARIANT* target = result->vt == (VT_BYREF | VT_VARIANT) && result->pvarVal ? result->pvarVal : result;
  const bool is_array = (target->vt & VT_ARRAY) != 0;
  // Points at the place where the caller's array pointer lives, in the VARIANT or behind its
  // reference, so that a replacement array reaches the caller's own variable.
  SAFEARRAY** slot = !is_array ? nullptr : (target->vt & VT_BYREF) ? target->pparray : &target->parray;
  SAFEARRAY* caller = slot ? *slot : nullptr;
  const VARTYPE element_type = static_cast<VARTYPE>(target->vt & ~(VT_ARRAY | VT_BYREF));
  LONG capacity = -1;
  if (is_array) {
    capacity = 0;
    LONG lower = 0, upper = -1;
    if (caller && SafeArrayGetDim(caller) >= 1 && SUCCEEDED(SafeArrayGetLBound(caller, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(caller, 1, &upper)) && upper >= lower) {
      // The bounds give the capacity, if the element type can take a number; nothing is
      // written into the caller's array before the read has succeeded.
      CComVariant one(static_cast<SHORT>(1)), converted;
      // Tries a plain 1 on the element type. If it cannot be converted, the capacity stays 0
      // although the array has elements.
      if (element_type == VT_VARIANT || SUCCEEDED(VariantChangeType(&converted, &one, 0, element_type)))
        capacity = upper - lower + 1;
    }
    // A failed bounds query or trial conversion is an answer here and not an error, so its traces
    // are removed.
    SetErrorInfo(0, nullptr);
  }

  if (FAILED(hr = reader(r3))) return hr;
  CComVariant data;
  if (FAILED(hr = r3->ReadBlock(&data))) return hr;
  if (!(data.vt & VT_ARRAY) || !data.parray) return E_UNEXPECTED;
  LONG dlower = 0, dupper = -1;
  SafeArrayGetLBound(data.parray, 1, &dlower);
  SafeArrayGetUBound(data.parray, 1, &dupper);
  // An empty block has an upper bound one below the lower, which gives 0.
  const LONG n = dupper - dlower + 1;

  if (capacity <= 0) {
    const VARTYPE own = static_cast<VARTYPE>(target->vt & ~VT_BYREF);
    // An empty variable or an array of the data's own type takes the data as it is, with its
    // bounds and without conversion.
    if (own == data.vt || own == VT_EMPTY) {
      if (slot) {
        SAFEARRAY* copy = nullptr;
        // The copy is made before the old array is destroyed, so a failed copy leaves the caller's
        // array in place.
        if (FAILED(hr = SafeArrayCopy(data.parray, &copy))) return hr;
        SafeArrayDestroy(*slot);
        *slot = copy;
        return S_OK;
      }
      VariantClear(target);
      return VariantCopy(target, &data);
    }
    // A variable that holds a single value, such as a number, is not overwritten with an array.
    if (!is_array)
      return RaiseError(kErrArrayUnusable, kSource, Message(757), u"Vlr6261A.hlp", vlr::ioctl::kHelpContext);
    // An array of another type without elements takes the data's bounds.
    SAFEARRAYBOUND bound{static_cast<ULONG>(n), dlower};
    SAFEARRAY* fresh = SafeArrayCreate(element_type, 1, &bound);
    if (!fresh) return E_OUTOFMEMORY;
    SafeArrayDestroy(*slot);
    *slot = fresh;
    // The new array then goes through the same conversion loop as one the caller dimensioned, with
    // exactly enough room.
    caller = fresh;
    capacity = n;
  }
  // A larger array is accepted, and its elements past the data keep their values. Ten places for
  // twelve elements fail, with 12 appended to message 756.
  if (capacity < n)
    return RaiseError(kErrArrayTooSmall, kSource, Message(756) + from_utf8(std::to_string(n)), u"Vlr6261A.hlp",
                      vlr::ioctl::kHelpContext);
  // Elements are placed by one index: an array of more dimensions cannot take them.
  if (SafeArrayGetDim(caller) != 1) return RaiseError(kErrSubscript, kSource, u"Subscript out of range");
  LONG clower = 0;
  SafeArrayGetLBound(caller, 1, &clower);
  // Moves a data index to the caller's: data from 0 and an array from 1 give 1, so element 0 goes
  // to place 1.
  const LONG offset = clower - dlower;
  const VARTYPE data_type = static_cast<VARTYPE>(data.vt & ~VT_ARRAY);
  for (LONG i = dlower; i <= dupper; ++i) {
    CComVariant value;
    // The tag is set first because the element is read straight into the union; the conversion and
    // the destructor then treat it by its right type.
    value.vt = data_type;
    if (FAILED(hr = SafeArrayGetElement(data.parray, &i, &value.bVal))) return hr;
    LONG at = i + offset;
    if (element_type == VT_VARIANT) {
      // An array of VARIANTs stores the value together with its type, so no conversion is needed.
      hr = SafeArrayPutElement(caller, &at, &value);
    } else {
      CComVariant converted;
      if (FAILED(hr = VariantChangeType(&converted, &value, 0, element_type))) return hr;
      // SafeArrayPutElement wants the string pointer itself for a BSTR, but the address of the
      // value for simple types.
      void* where = element_type == VT_BSTR ? static_cast<void*>(converted.bstrVal) : static_cast<void*>(&converted.bVal);
      hr = SafeArrayPutElement(caller, &at, where);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CVlr6261A::FindInstrumentAddresses(BSTR Expression, IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Trap(Guard([&]() -> HRESULT {
    // A search needs the manager but no session, so it works while disconnected and leaves a held
    // session alone.
    HRESULT hr = EnsureManager();
    if (FAILED(hr)) return hr;
    CComPtr<IVlrIOSessions> sessions;
    if (FAILED(hr = m_IOManager->Find(CComBSTR(TextOf(Expression).c_str()), &sessions))) return hr;
    CComPtr<_VlrAddressCollection> found = CVlrAddressCollection::Make();
    if (!found) return E_OUTOFMEMORY;
    LONG count = 0;
    // A search that gives no list counts as zero found, so the caller gets an empty collection and
    // not an error.
    if (sessions && FAILED(hr = sessions->get_Count(&count))) return hr;
    std::set<std::u16string> seen;  // keys as the collection compares them: ignoring case
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVlrIOSession> session;
      if (FAILED(hr = sessions->get_Item(CComVariant(i), &session))) return hr;
      const std::u16string address = SessionAddress(session);
      // An address found twice is listed once.
      if (!seen.insert(UpperAscii(address)).second) continue;
      CComVariant item(CComBSTR(address.c_str()));
      CComVariant key(CComBSTR(address.c_str()));
      if (FAILED(hr = found->Add(&item, &key, nullptr, nullptr))) return hr;
    }
    *pVal = found.Detach();
    return S_OK;
  }));
}

// ---- dialogs

HRESULT CVlr6261A::ShowConnectDialog() {
  return Trap(Guard([&]() -> HRESULT {
    // Holds a reference to the control for as long as the dialog runs, even if the host lets go of
    // it meanwhile.
    CComPtr<_Vlr6261A> self(static_cast<_Vlr6261A*>(this));
    vlr::ioctl::RunFindAddressDialog(m_LocaleResource, self);
    return S_OK;
  }));
}

HRESULT CVlr6261A::ShowInstrumentCommDialog(IVlrIOSession** ioobj) {
  return Trap(Guard([&]() -> HRESULT {
    // Keeps the resource alive through the dialog even if a change of country code replaces
    // m_LocaleResource.
    CComPtr<IVlrResource> resource = m_LocaleResource;
    if (ioobj && *ioobj) {
      // The session held before is let go without closing it and without an event.
      const HRESULT hr = AttachSession(*ioobj, true);
      if (FAILED(hr)) return hr;
    }
    CComPtr<_Vlr6261A> self(static_cast<_Vlr6261A*>(this));
    vlr::ioctl::RunCommunicationsDialog(resource, self);
    return S_OK;
  }));
}

HRESULT CVlr6261A::About() {
  return Guard([&]() -> HRESULT {
    vlr::ioctl::RunAboutBox(m_LocaleResource);
    return S_OK;
  });
}

// ---- persistence

HRESULT CVlr6261A::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_Vlr6261A;
  return S_OK;
}

// These values must agree with the defaults in LoadProperties and SaveProperties. A value equal to
// its default is not saved, so changing it in one place would make saved controls come back
// different.
void CVlr6261A::NewInstanceDefaults() {
  m_Address = u"GPIB0::22";
  m_ReadWriteTerminator = CComVariant(static_cast<SHORT>(10));
  m_Timeout = 5000;
  m_StatusRegisterHelper = 0;
  m_CountryCode = 1;
}

HRESULT CVlr6261A::InitNew() {
  return Trap(Guard([&]() -> HRESULT {
    NewInstanceDefaults();
    const HRESULT hr = LoadLocale(m_CountryCode);
    if (FAILED(hr)) return hr;
    m_OnSRQEnabled = false;
    // Lets the first sizing call snap a new control to its face. A loaded control without this key
    // reads true and keeps the size its container gives it.
    m_Resized = false;
    return S_OK;
  }));
}

namespace {

// A bag's value as the type asked for; a missing key reads as the default.
HRESULT ReadValue(IPropertyBag* bag, const char16_t* name, VARTYPE type, const CComVariant& def, CComVariant& out) {
  CComVariant stored;
  // Any failure to read counts as a missing key, so a control saved with fewer properties still
  // loads.
  if (FAILED(bag->Read(name, &stored, nullptr))) {
    out = def;
    return S_OK;
  }
  // VT_EMPTY asks for the value in the type it was stored in; the terminator is read this way.
  if (type == VT_EMPTY) {
    out = stored;
    return S_OK;
  }
  return VariantChangeType(&out, &stored, 0, type);
}

// A value equal to its default is not written.
bool EqualsDefault(const CComVariant& value, const CComVariant& def) {
  CComVariant a, b;
  if (value.vt == VT_BSTR || def.vt == VT_BSTR) {
    // Text never equals a number, so a terminator held as the text "10" would be written although
    // its default is 10.
    if (value.vt != VT_BSTR || def.vt != VT_BSTR) return false;
    return TextOf(value.bstrVal) == TextOf(def.bstrVal);
  }
  // Numbers are compared as doubles, so a 16-bit 10 equals a 32-bit 10. A value that cannot be
  // converted counts as different and is written.
  if (FAILED(VariantChangeType(&a, &value, 0, VT_R8)) || FAILED(VariantChangeType(&b, &def, 0, VT_R8))) return false;
  return a.dblVal == b.dblVal;
}

}  // namespace

HRESULT CVlr6261A::LoadProperties(IPropertyBag* bag) {
  CComVariant v;
  HRESULT hr = ReadValue(bag, u"Address", VT_BSTR, CComVariant(CComBSTR(u"GPIB0::22")), v);
  if (FAILED(hr)) return hr;
  m_Address = TextOf(v.bstrVal);
  if (FAILED(hr = ReadValue(bag, u"ReadWriteTerminator", VT_EMPTY, CComVariant(static_cast<SHORT>(10)), v))) return hr;
  // Stored without the check PutTerminator makes; that happens when DoConnect attaches a session
  // and sends the value to it.
  m_ReadWriteTerminator = v;
  if (FAILED(hr = ReadValue(bag, u"Timeout", VT_I4, CComVariant(static_cast<LONG>(5000)), v))) return hr;
  m_Timeout = v.lVal;
  if (FAILED(hr = ReadValue(bag, u"StatusRegisterHelper", VT_UI1, CComVariant(static_cast<BYTE>(0)), v))) return hr;
  m_StatusRegisterHelper = v.bVal;
  if (FAILED(hr = ReadValue(bag, u"CountryCode", VT_I4, CComVariant(static_cast<LONG>(1)), v))) return hr;
  m_CountryCode = v.lVal;
  // Has to follow the country code, which it may set back to 1. A failure here ends the load
  // before the last two values are read.
  if (FAILED(hr = LoadLocale(m_CountryCode))) return hr;
  if (FAILED(hr = ReadValue(bag, u"OnSRQEnabled", VT_BOOL, CComVariant(false), v))) return hr;
  m_OnSRQEnabled = v.boolVal != VARIANT_FALSE;
  if (FAILED(hr = ReadValue(bag, u"resized", VT_BOOL, CComVariant(true), v))) return hr;
  m_Resized = v.boolVal != VARIANT_FALSE;
  return S_OK;
}

HRESULT CVlr6261A::SaveProperties(IPropertyBag* bag) {
  struct Row {
    const char16_t* name;
    CComVariant value, def;
  };
  const Row rows[] = {
      {u"Address", CComVariant(CComBSTR(m_Address.c_str())), CComVariant(CComBSTR(u"GPIB0::22"))},
      {u"ReadWriteTerminator", m_ReadWriteTerminator, CComVariant(static_cast<SHORT>(10))},
      {u"Timeout", CComVariant(m_Timeout), CComVariant(static_cast<LONG>(5000))},
      {u"StatusRegisterHelper", CComVariant(m_StatusRegisterHelper), CComVariant(static_cast<BYTE>(0))},
      {u"CountryCode", CComVariant(m_CountryCode), CComVariant(static_cast<LONG>(1))},
      {u"OnSRQEnabled", CComVariant(m_OnSRQEnabled), CComVariant(false)},
      {u"resized", CComVariant(m_Resized), CComVariant(true)},
  };
  for (const Row& r : rows) {
    if (EqualsDefault(r.value, r.def)) continue;
    // Write takes a pointer to a modifiable VARIANT, so it gets a copy and the row stays constant.
    CComVariant value(r.value);
    const HRESULT hr = bag->Write(r.name, &value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CVlr6261A::Load(IPropertyBag* pPropBag, IErrorLog*) {
  if (!pPropBag) return E_POINTER;
  return Trap(Guard([&] { return LoadProperties(pPropBag); }));
}

HRESULT CVlr6261A::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL) {
  if (!pPropBag) return E_POINTER;
  return Trap(Guard([&]() -> HRESULT {
    const HRESULT hr = SaveProperties(pPropBag);
    // The dirty flag falls only after a successful write and only if the container asks for it.
    if (SUCCEEDED(hr) && fClearDirty) m_bRequiresSave = FALSE;
    return hr;
  }));
}

HRESULT CVlr6261A::IsDirty() { return m_bRequiresSave ? S_OK : S_FALSE; }

namespace {

// The same keys in a stream: their count, then each name and value as the stream form of a
// VARIANT.
class CStreamBag : public IPropertyBag {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(this);
    return S_OK;
  }
  // The bag lives on the stack of one call, so the counts are constant and nothing is deleted. A
  // pointer to it must not be kept after that call.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    for (auto& [n, v] : values)
      if (n == name) return VariantCopy(value, &v);
    // The failure ReadValue turns into the default; names must match exactly, including case.
    return E_INVALIDARG;
  }
  HRESULT Write(LPCOLESTR name, VARIANT* value) override {
    values.emplace_back(name, CComVariant(*value));
    return S_OK;
  }
  std::vector<std::pair<std::u16string, CComVariant>> values;
};

}  // namespace

HRESULT CVlr6261A::Load(IStream* pStm) {
  if (!pStm) return E_POINTER;
  return Trap(Guard([&]() -> HRESULT {
    CStreamBag bag;
    CComVariant count;
    HRESULT hr = AtlVariantReadFromStream(&count, pStm);
    if (FAILED(hr)) return hr;
    // Checks the type and range of the count before it controls the loop, so unrelated stream data
    // does not set off a long read.
    if (count.vt != VT_I4 || count.lVal < 0 || count.lVal > 64) return E_FAIL;
    for (LONG i = 0; i < count.lVal; ++i) {
      CComVariant name, value;
      if (FAILED(hr = AtlVariantReadFromStream(&name, pStm)) || FAILED(hr = AtlVariantReadFromStream(&value, pStm)))
        return hr;
      if (name.vt != VT_BSTR) return E_FAIL;
      bag.values.emplace_back(TextOf(name.bstrVal), value);
    }
    // The properties change only after the whole stream has been read. Names LoadProperties does
    // not ask for are ignored.
    return LoadProperties(&bag);
  }));
}

HRESULT CVlr6261A::Save(IStream* pStm, BOOL fClearDirty) {
  if (!pStm) return E_POINTER;
  return Trap(Guard([&]() -> HRESULT {
    CStreamBag bag;
    // Collected in the bag first because the count has to precede the pairs. A control with only
    // default values writes a count of 0 and nothing more.
    HRESULT hr = SaveProperties(&bag);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = AtlVariantWriteToStream(CComVariant(static_cast<LONG>(bag.values.size())), pStm))) return hr;
    for (auto& [name, value] : bag.values) {
      if (FAILED(hr = AtlVariantWriteToStream(CComVariant(CComBSTR(name.c_str())), pStm)) ||
          FAILED(hr = AtlVariantWriteToStream(value, pStm)))
        return hr;
    }
    if (fClearDirty) m_bRequiresSave = FALSE;
    return S_OK;
  }));
}

HRESULT CVlr6261A::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (!pcbSize) return E_POINTER;
  pcbSize->QuadPart = 4096;
  return S_OK;
}

// ---- sizing and drawing

void CVlr6261A::SizeToFace() {
  // Runs once in a control's life, as the flag is saved with it. The flag is set before the site
  // is told, because OnPosRectChange may lead back here through SetObjectRects.
  if (m_Resized) return;
  m_Resized = true;
  m_sizeExtent = SIZEL{kFaceHiMetric, kFaceHiMetric};
  SIZEL pixels{};
  AtlHiMetricToPixel(&m_sizeExtent, &pixels);
  if (m_spInPlaceSite) {
    // Keeps the top left corner and changes only width and height. Without an in-place site only
    // the stored extent changes.
    RECT rc{m_rcPos.left, m_rcPos.top, m_rcPos.left + pixels.cx, m_rcPos.top + pixels.cy};
    m_spInPlaceSite->OnPosRectChange(&rc);
  }
  FireViewChange();
}

HRESULT CVlr6261A::SetExtent(DWORD aspect, SIZEL* p) {
  HRESULT hr = CComControl<CVlr6261A>::SetExtent(aspect, p);
  // Must follow the base call, which stores the container's size; SizeToFace then replaces it the
  // first time.
  if (SUCCEEDED(hr)) SizeToFace();
  return hr;
}

HRESULT CVlr6261A::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  HRESULT hr = CComControl<CVlr6261A>::SetObjectRects(pos, clip);
  if (SUCCEEDED(hr)) SizeToFace();
  return hr;
}

HRESULT CVlr6261A::OnDraw(ATL_DRAWINFO& di) {
  // The face: a plug with its cable, on the button colour.
  const RECT rc{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
  HBRUSH back = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(di.hdcDraw, &rc, back);
  DeleteObject(back);
  const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
  HBRUSH plug = CreateSolidBrush(RGB(0, 0, 128));
  // Sizes are fractions of the bounds, so the picture scales. In 32 by 32 pixels the body runs
  // from 8 to 24 across and 8 to 22 down, and the cable from 14 to 19 across and 22 to 30 down.
  const RECT body{rc.left + w / 4, rc.top + h / 4, rc.right - w / 4, rc.bottom - h / 3};
  FillRect(di.hdcDraw, &body, plug);
  const RECT cable{rc.left + w / 2 - w / 16, body.bottom, rc.left + w / 2 + w / 16 + 1, rc.bottom - 2};
  FillRect(di.hdcDraw, &cable, plug);
  DeleteObject(plug);
  HBRUSH edge = CreateSolidBrush(RGB(0, 0, 0));
  // Drawn last so that the frame lies over the background and the picture.
  FrameRect(di.hdcDraw, &rc, edge);
  DeleteObject(edge);
  return S_OK;
}
