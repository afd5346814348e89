/*
 * Implements IDispatch by hand so that late-bound calls work as on a real control. A caller first
 * turns a name into an id through GetIDsOfNames, then passes the id to Invoke, which reads or
 * writes the public fields. Tests set and inspect those same fields directly, without going
 * through Invoke. Lifetime is by reference count, starting from Make.
 */
#pragma once
// A view control of the tests' own: answers by name the wave view members the math commands
// and the segment insertion call (Document, the selection, the display width and the Y markers)
// over a real document of the waveform library, and records SetSelection.
#include <atomic>
#include <string>
#include <vector>

#include "VlrWaveformEditor.h"
#include "atl.h"

class FakeView : public IDispatch {
 public:
  // The ids are private to this class; callers get them by name, so their order can change.
  enum : DISPID {
    kDocument = 1,
    kSelectionLeft,
    kSelectionRight,
    kSetSelection,
    kDisplayWidthEqualsDocWidth,
    kDisplayNumPoints,
    kMarkerTop,
    kMarkerBottom,
  };

  static CComPtr<FakeView> Make() {
    CComPtr<FakeView> v;
    // Attach takes over the count of 1 that the object starts with. A plain assignment would add a
    // second reference and the object would not be freed.
    v.Attach(new FakeView);
    return v;
  }

  CComPtr<IVlrWaveData> document;
  LONG left = 0, right = 0;
  bool docWidth = true;
  LONG displayPoints = 16000;
  double markerTop = 0, markerBottom = 0;
  std::vector<std::pair<LONG, LONG>> selections;  // every SetSelection

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both interfaces give the same pointer, as COM's identity rule asks for IUnknown.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const std::pair<std::u16string, DISPID> table[] = {
        {u"Document", kDocument},
        {u"SelectionLeft", kSelectionLeft},
        {u"SelectionRight", kSelectionRight},
        {u"SetSelection", kSetSelection},
        {u"DisplayWidthEqualsDocWidth", kDisplayWidthEqualsDocWidth},
        {u"DisplayNumPoints", kDisplayNumPoints},
        {u"MarkerTop", kMarkerTop},
        {u"MarkerBottom", kMarkerBottom},
    };
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // The match is exact, including case. The first unknown name ends the lookup, and ids after
      // it are not filled.
      for (const auto& [name, id] : table)
        if (name == names[i]) ids[i] = id;
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*, UINT*) override {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Gives arguments in declaration order from the reversed array: for SetSelection(10, 20),
    // rgvarg[0] is 20 and arg(0) reads rgvarg[2 - 1 - 0], which is 10.
    auto arg = [&](UINT i) -> const VARIANT& { return dp->rgvarg[dp->cArgs - 1 - i]; };
    auto ret = [&](const CComVariant& v) {
      // The caller may pass no result pointer, as property puts do.
      if (result) VariantCopy(result, &v);
      return S_OK;
    };
    auto asLong = [](const VARIANT& v) {
      CComVariant c;
      VariantChangeType(&c, &v, 0, VT_I4);
      return c.lVal;
    };
    auto asDouble = [](const VARIANT& v) {
      CComVariant c;
      VariantChangeType(&c, &v, 0, VT_R8);
      return c.dblVal;
    };
    switch (id) {
      case kDocument:
        if (put) {
          // Emptied first because the pointer is refilled through its address, which would lose
          // the old reference. Putting Nothing therefore leaves the view without a document.
          document.Release();
          if (arg(0).vt == VT_DISPATCH && arg(0).pdispVal)
            arg(0).pdispVal->QueryInterface(IID_IVlrWaveData, reinterpret_cast<void**>(&document));
          return S_OK;
        } else {
          CComVariant v;
          v.vt = VT_DISPATCH;
          v.pdispVal = nullptr;
          // The new reference belongs to v, which releases it after ret has copied it. Without a
          // document the answer is a null object, which ViewDocument turns into error 91.
          if (document) document->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&v.pdispVal));
          return ret(v);
        }
      case kSelectionLeft:
        return ret(CComVariant(left));
      case kSelectionRight:
        return ret(CComVariant(right));
      case kSetSelection:
        if (dp->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        left = asLong(arg(0));
        right = asLong(arg(1));
        // Logged after conversion, in call order, so a test can check intermediate selections as
        // well as the last.
        selections.emplace_back(left, right);
        return S_OK;
      case kDisplayWidthEqualsDocWidth:
        if (put) {
          // Automation's True is -1, hence the test against 0 and not 1.
          docWidth = asLong(arg(0)) != 0;
          return S_OK;
        }
        return ret(CComVariant(docWidth));
      case kDisplayNumPoints:
        if (put) {
          displayPoints = asLong(arg(0));
          return S_OK;
        }
        return ret(CComVariant(displayPoints));
      case kMarkerTop:
        if (put) {
          markerTop = asDouble(arg(0));
          return S_OK;
        }
        return ret(CComVariant(markerTop));
      case kMarkerBottom:
        if (put) {
          markerBottom = asDouble(arg(0));
          return S_OK;
        }
        return ret(CComVariant(markerBottom));
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  FakeView() = default;
  // Private, so the object can be neither put on the stack nor deleted from outside; Release ends
  // its life.
  virtual ~FakeView() = default;
  std::atomic<ULONG> refs_{1};
};
