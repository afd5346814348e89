#pragma once
// A plain IUnknown that lives on the test's stack: it answers only IID_IUnknown and never deletes
// itself, so `refs` shows exactly the references a call under test still holds (1 is the test's own).
#include "com.h"

namespace vlr::testing {

struct CountedUnknown : IUnknown {
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

}  // namespace vlr::testing
