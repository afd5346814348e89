/*
 * Stands in for an I/O session without hardware: the methods that act, and the setters, each add
 * one line of text to calls through Note and succeed. Getters leave no line, so reading a property
 * does not disturb the expected order. The GPIB variant writes to the same list, which keeps the
 * order of calls across both interfaces.
 */
#pragma once
// A session double that records the calls a control makes on it, as a host's own session or
// one of another interface; optionally with the GPIB view.
#include <string>
#include <vector>

#include "VlrIOUtils_disp.h"
#include "atl.h"
#include "codepage.h"

class CFakeSession : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<CFakeSession, IVlrIOSession> {
 public:
  BEGIN_COM_MAP(CFakeSession)
  COM_INTERFACE_ENTRY(IVlrIOSession)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  template <class T = CFakeSession>
  static CComPtr<IVlrIOSession> Make(T** self) {
    CComObject<T>* p = nullptr;
    CComObject<T>::CreateInstance(&p);
    *self = p;
    // A new CComObject starts with a reference count of zero, so this CComPtr takes the first
    // reference. *self owns nothing and is valid only while a reference is held elsewhere.
    return CComPtr<IVlrIOSession>(static_cast<IVlrIOSession*>(p));
  }

  std::vector<std::string> calls;
  std::string address = "ASRL1::INSTR";
  SHORT write_terminator = 10;
  LONG timeout = 3000;

  HRESULT Clear() override { return Note("Clear"); }
  HRESULT Open(VARIANT a) override {
    // A type other than plain VT_BSTR, a by-reference string included, gives an empty address and
    // still succeeds.
    address = a.vt == VT_BSTR ? to_utf8(std::u16string_view(a.bstrVal, SysStringLen(a.bstrVal))) : "";
    return Note("Open " + address);
  }
  HRESULT get_Address(BSTR* p) override {
    *p = SysAllocString(from_utf8(address).c_str());
    return S_OK;
  }
  HRESULT Enter(VARIANT* r, BSTR f) override {
    // Frees what the caller's variant held, so r must arrive initialised.
    VariantClear(r);
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocString(u"reply\n");
    return Note("Enter '" + to_utf8(std::u16string_view(f ? f : u"", SysStringLen(f))) + "'");
  }
  HRESULT get_Connection(IVlrIOConnection**) override { return E_NOTIMPL; }
  HRESULT get_InterfaceType(BSTR* p) override {
    *p = SysAllocString(gpib_ ? u"GPIB" : u"ASRL");
    return S_OK;
  }
  HRESULT Output(VARIANT) override { return Note("Output"); }
  // Records the count and the bounds of the array it is handed, and leaves the array as it is.
  HRESULT ReadBytes(LONG* count, SAFEARRAY** bytes) override {
    // These bounds describe an empty array and stay if a bounds call fails. Five bytes into a
    // 0-based array of five are logged as "ReadBytes 5 into 0 to 4".
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(*bytes, 1, &lo);
    SafeArrayGetUBound(*bytes, 1, &hi);
    return Note("ReadBytes " + std::to_string(*count) + " into " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  HRESULT put_ReadTerminator(SHORT v) override { return Note("ReadTerminator " + std::to_string(v)); }
  HRESULT Query(VARIANT, VARIANT*) override { return Note("Query"); }
  HRESULT get_Timeout(LONG* p) override {
    *p = timeout;
    return S_OK;
  }
  HRESULT put_Timeout(LONG v) override {
    timeout = v;
    return Note("Timeout " + std::to_string(v));
  }
  HRESULT WriteBytes(LONG, SAFEARRAY**) override { return Note("WriteBytes"); }
  HRESULT get_WriteTerminator(SHORT* p) override {
    *p = write_terminator;
    return S_OK;
  }
  HRESULT put_WriteTerminator(SHORT v) override {
    write_terminator = v;
    return Note("WriteTerminator " + std::to_string(v));
  }
  HRESULT Note(std::string c) {
    calls.push_back(std::move(c));
    return S_OK;
  }

 protected:
  bool gpib_ = false;
};

// The same with the GPIB view, whose service-request switch it records.
class CFakeGpibSession : public CFakeSession, public IDispatchImpl<CFakeGpibSession, IVlrGpibSession> {
 public:
  CFakeGpibSession() {
    // Runs after the base's members are set, so both values replace its serial defaults.
    gpib_ = true;
    address = "GPIB0::1::INSTR";
  }
  // Both session interfaces bring an IDispatch base, so the map has to name the one that answers
  // for it.
  BEGIN_COM_MAP(CFakeGpibSession)
  COM_INTERFACE_ENTRY(IVlrIOSession)
  COM_INTERFACE_ENTRY2(IDispatch, IVlrIOSession)
  COM_INTERFACE_ENTRY(IVlrGpibSession)
  END_COM_MAP()
  HRESULT put_SRQEnable(LONG v) override { return Note("SRQEnable " + std::to_string(v)); }
};
