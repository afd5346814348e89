#include "atl_base.h"

#include <cstdint>

namespace {
// Hidden with the functions below: a module's copy never binds to another module's.
VLR_ATL_HIDDEN std::atomic<LONG> g_lockCount{0};
}  // namespace

LONG AtlModuleLock() noexcept { return ++g_lockCount; }
LONG AtlModuleUnlock() noexcept { return --g_lockCount; }
LONG AtlModuleGetLockCount() noexcept { return g_lockCount.load(); }

HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pThis || !entries) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    auto* unk = static_cast<IUnknown*>(entries[0].cast(pThis));
    unk->AddRef();
    *ppv = unk;
    return S_OK;
  }
  for (const _ATL_INTMAP_ENTRY* e = entries; e->cast || e->func; ++e) {
    const bool blind = e->piid == nullptr;
    if (!blind && *e->piid != iid) continue;
    if (e->cast) {
      auto* unk = static_cast<IUnknown*>(e->cast(pThis));
      unk->AddRef();
      *ppv = unk;
      return S_OK;
    }
    const HRESULT hr = e->func(pThis, iid, ppv, e->dw);
    // A named row that fails ends the search; a blind one lets the next rows try.
    if (hr == S_OK || (!blind && FAILED(hr))) return hr;
  }
  return E_NOINTERFACE;
}

HRESULT AtlGetThisEntry(void* pThis, REFIID, void** ppv, DWORD_PTR) {
  *ppv = pThis;
  return S_OK;
}

IID AtlMakeThisIid(const char* typeName) noexcept {
  // Two FNV-1a passes with different offsets fill the 16 bytes.
  auto fnv = [typeName](std::uint64_t h) {
    for (const char* c = typeName; *c; ++c) {
      h ^= static_cast<unsigned char>(*c);
      h *= 0x100000001b3ull;
    }
    return h;
  };
  const std::uint64_t a = fnv(0xcbf29ce484222325ull), b = fnv(0x84222325cbf29ce4ull);
  IID iid{};
  iid.Data1 = static_cast<DWORD>(a >> 32);
  iid.Data2 = static_cast<WORD>(a >> 16);
  iid.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x4000);  // shaped as a generated (version 4) GUID
  for (int i = 0; i < 8; ++i) iid.Data4[i] = static_cast<unsigned char>(b >> (8 * i));
  iid.Data4[0] = static_cast<unsigned char>((iid.Data4[0] & 0x3F) | 0x80);
  return iid;
}
