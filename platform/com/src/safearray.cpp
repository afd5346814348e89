#include "safearray.h"
#include "safearray_overwrite.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "variant.h"
#include "variant_types.h"

namespace {

// Every descriptor we allocate is preceded by this block: the element type for
// FADF_HAVEVARTYPE and the interface id for FADF_HAVEIID.
struct alignas(16) Prefix {
  GUID iid;
  VARTYPE vt;
};
constexpr std::size_t kPrefix = sizeof(Prefix);
static_assert(kPrefix % alignof(SAFEARRAY) == 0);

constexpr USHORT kForeignMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr std::size_t kMaxBytes = std::size_t(std::numeric_limits<LONG>::max());

Prefix* prefix_of(SAFEARRAY* psa) { return reinterpret_cast<Prefix*>(reinterpret_cast<char*>(psa) - kPrefix); }

// The bounds, through a plain pointer since rgsabound is declared with one entry.
SAFEARRAYBOUND* bounds(SAFEARRAY* psa) { return psa->rgsabound; }
SAFEARRAYBOUND& bound_of_dim(SAFEARRAY* psa, UINT nDim) { return bounds(psa)[psa->cDims - nDim]; }

ULONG element_size(VARTYPE vt) {
  if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) return sizeof(void*);
  if (vt == VT_VARIANT) return sizeof(VARIANT);
  return static_cast<ULONG>(vlr::variant_detail::scalar_size(vt));
}

bool element_count(SAFEARRAY* psa, std::size_t& n) {
  n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    const ULONG c = bounds(psa)[i].cElements;
    if (c && n > kMaxBytes / c) return false;
    n *= c;
  }
  return psa->cbElements == 0 || n <= kMaxBytes / psa->cbElements;
}

std::size_t element_count(SAFEARRAY* psa) {
  std::size_t n = 0;
  return element_count(psa, n) ? n : 0;
}

void release_elements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
  if (!psa->pvData) return;
  if (psa->fFeatures & FADF_BSTR) {
    auto* e = static_cast<BSTR*>(psa->pvData);
    for (std::size_t i = from; i < to; ++i) {
      SysFreeString(e[i]);
      e[i] = nullptr;
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* e = static_cast<IUnknown**>(psa->pvData);
    for (std::size_t i = from; i < to; ++i)
      if (IUnknown* p = std::exchange(e[i], nullptr)) p->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* e = static_cast<VARIANT*>(psa->pvData);
    for (std::size_t i = from; i < to; ++i) VariantClear(&e[i]);
  }
}

// Copies n elements into zeroed memory, duplicating what the elements own.
HRESULT copy_elements(SAFEARRAY* src, void* dst, std::size_t n) {
  if (!src->pvData || n == 0) return S_OK;
  if (src->fFeatures & FADF_BSTR) {
    auto* s = static_cast<BSTR*>(src->pvData);
    auto* d = static_cast<BSTR*>(dst);
    for (std::size_t i = 0; i < n; ++i) {
      if (!s[i]) continue;
      d[i] = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s[i]), SysStringByteLen(s[i]));
      if (!d[i]) return E_OUTOFMEMORY;
    }
  } else if (src->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* s = static_cast<IUnknown**>(src->pvData);
    auto* d = static_cast<IUnknown**>(dst);
    for (std::size_t i = 0; i < n; ++i)
      if ((d[i] = s[i])) d[i]->AddRef();
  } else if (src->fFeatures & FADF_VARIANT) {
    auto* s = static_cast<VARIANT*>(src->pvData);
    auto* d = static_cast<VARIANT*>(dst);
    for (std::size_t i = 0; i < n; ++i) {
      const HRESULT hr = VariantCopy(&d[i], &s[i]);
      if (FAILED(hr)) return hr;
    }
  } else {
    std::memcpy(dst, src->pvData, n * src->cbElements);
  }
  return S_OK;
}

HRESULT alloc_descriptor(UINT cDims, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  const std::size_t size = kPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<char*>(std::calloc(1, size));
  if (!block) return E_OUTOFMEMORY;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  *out = psa;
  return S_OK;
}

void set_type(SAFEARRAY* psa, VARTYPE vt) {
  psa->cbElements = element_size(vt);
  Prefix* p = prefix_of(psa);
  switch (vt) {
    case VT_UNKNOWN:
      psa->fFeatures |= FADF_HAVEIID | FADF_UNKNOWN;
      p->iid = IID_IUnknown;
      break;
    case VT_DISPATCH:
      psa->fFeatures |= FADF_HAVEIID | FADF_DISPATCH;
      p->iid = IID_IDispatch;
      break;
    case VT_BSTR:
      psa->fFeatures |= FADF_HAVEVARTYPE | FADF_BSTR;
      break;
    case VT_VARIANT:
      psa->fFeatures |= FADF_HAVEVARTYPE | FADF_VARIANT;
      break;
    default:
      psa->fFeatures |= FADF_HAVEVARTYPE;
      break;
  }
  p->vt = vt;
}

// Zeroed unless `zero` is false and the elements are plain numbers, which hold nothing to release.
HRESULT alloc_data(SAFEARRAY* psa, bool zero) {
  if (!psa || psa->cbElements == 0) return E_INVALIDARG;
  std::size_t n = 0;
  if (!element_count(psa, n)) return E_OUTOFMEMORY;
  if (!n) n = 1;  // never a null block, so an empty array still has data to access
  constexpr USHORT kHolders = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;
  void* data = nullptr;
  if (zero || (psa->fFeatures & kHolders))
    data = std::calloc(n, psa->cbElements);
  else if (n <= std::numeric_limits<std::size_t>::max() / psa->cbElements)
    data = std::malloc(n * psa->cbElements);
  if (!data) return E_OUTOFMEMORY;
  psa->pvData = data;
  return S_OK;
}

SAFEARRAY* create(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* first_dim_first, bool zero = true) {
  if (element_size(vt) == 0) return nullptr;
  SAFEARRAY* psa = nullptr;
  if (FAILED(alloc_descriptor(cDims, &psa))) return nullptr;
  set_type(psa, vt);
  for (UINT d = 1; d <= cDims; ++d) bound_of_dim(psa, d) = first_dim_first[d - 1];
  if (FAILED(alloc_data(psa, zero))) {
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

// Byte offset of an element, or a failure for an index outside its dimension's bounds.
HRESULT offset_of(SAFEARRAY* psa, const LONG* rgIndices, std::size_t& offset) {
  std::size_t index = 0, stride = 1;
  for (UINT d = 1; d <= psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = bound_of_dim(psa, d);
    const long long rel = static_cast<long long>(rgIndices[d - 1]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    index += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  offset = index * psa->cbElements;
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!rgsabound) return nullptr;
  return create(vt, cDims, rgsabound);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  const SAFEARRAYBOUND b{cElements, lLbound};
  return create(vt, 1, &b);
}

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) { return alloc_descriptor(cDims, ppsaOut); }

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  if (element_size(vt) == 0) {
    if (ppsaOut) *ppsaOut = nullptr;
    return E_INVALIDARG;
  }
  const HRESULT hr = alloc_descriptor(cDims, ppsaOut);
  if (SUCCEEDED(hr)) set_type(*ppsaOut, vt);
  return hr;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) { return alloc_data(psa, true); }

SAFEARRAY* vlr::com::CreateVectorForOverwrite(VARTYPE vt, LONG lLbound, ULONG cElements) {
  const SAFEARRAYBOUND b{cElements, lLbound};
  return create(vt, 1, &b, false);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  release_elements(psa, 0, element_count(psa));
  if (!(psa->fFeatures & kForeignMemory)) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (!(psa->fFeatures & kForeignMemory)) std::free(prefix_of(psa));
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  SafeArrayDestroyData(psa);
  return SafeArrayDestroyDescriptor(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = bound_of_dim(psa, nDim).lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = bound_of_dim(psa, nDim);
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD)
    *pvt = VT_RECORD;
  else if (psa->fFeatures & FADF_HAVEVARTYPE)
    *pvt = prefix_of(psa)->vt;
  else if (psa->fFeatures & FADF_DISPATCH)
    *pvt = VT_DISPATCH;
  else if (psa->fFeatures & (FADF_UNKNOWN | FADF_HAVEIID))
    *pvt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_BSTR)
    *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_VARIANT)
    *pvt = VT_VARIANT;
  else
    return E_INVALIDARG;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  if (!psa->pvData) return E_INVALIDARG;
  std::size_t off = 0;
  const HRESULT hr = offset_of(psa, rgIndices, off);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<char*>(psa->pvData) + off;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  // A null BSTR or interface is a value; for everything else pv points to the value.
  if (!pv && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  void* slot = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &slot);
  if (FAILED(hr)) return hr;
  SafeArrayLock(psa);
  if (psa->fFeatures & FADF_BSTR) {
    BSTR copy = nullptr;
    if (auto src = static_cast<BSTR>(pv)) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
      if (!copy) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) SysFreeString(std::exchange(*static_cast<BSTR*>(slot), copy));
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* p = static_cast<IUnknown*>(pv);
    if (p) p->AddRef();
    if (IUnknown* old = std::exchange(*static_cast<IUnknown**>(slot), p)) old->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(pv));
  } else {
    std::memcpy(slot, pv, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  void* slot = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &slot);
  if (FAILED(hr)) return hr;
  SafeArrayLock(psa);
  if (psa->fFeatures & FADF_BSTR) {
    BSTR src = *static_cast<BSTR*>(slot);
    BSTR copy = src ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src)) : nullptr;
    if (src && !copy) hr = E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* p = *static_cast<IUnknown**>(slot);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(pv) = p;
  } else if (psa->fFeatures & FADF_VARIANT) {
    // The receiving VARIANT is taken as uninitialised, so nothing in it is freed.
    auto* dest = static_cast<VARIANT*>(pv);
    VariantInit(dest);
    hr = VariantCopy(dest, static_cast<const VARIANT*>(slot));
  } else {
    std::memcpy(pv, slot, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  SAFEARRAY* copy = nullptr;
  HRESULT hr = alloc_descriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  copy->fFeatures = psa->fFeatures & ~kForeignMemory;
  copy->cbElements = psa->cbElements;
  std::memcpy(bounds(copy), bounds(psa), psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID)) *prefix_of(copy) = *prefix_of(psa);
  if (psa->pvData) {
    hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr)) hr = copy_elements(psa, copy->pvData, element_count(psa));
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
  if (!psaSource || !psaTarget || psaSource == psaTarget) return E_INVALIDARG;
  if (psaSource->cDims != psaTarget->cDims || psaSource->cbElements != psaTarget->cbElements ||
      !psaTarget->pvData)
    return E_INVALIDARG;
  for (UINT i = 0; i < psaSource->cDims; ++i)
    if (bounds(psaSource)[i].cElements != bounds(psaTarget)[i].cElements) return E_INVALIDARG;
  const std::size_t n = element_count(psaSource);
  release_elements(psaTarget, 0, n);
  std::memset(psaTarget->pvData, 0, n * psaTarget->cbElements);
  return copy_elements(psaSource, psaTarget->pvData, n);
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->fFeatures & (kForeignMemory | FADF_FIXEDSIZE) || psa->cbElements == 0) return E_INVALIDARG;
  SAFEARRAYBOUND& last = bounds(psa)[0];
  const std::size_t old_n = element_count(psa);
  const SAFEARRAYBOUND old_bound = last;
  last = *psaboundNew;
  std::size_t new_n = 0;
  if (!element_count(psa, new_n)) {
    last = old_bound;
    return E_OUTOFMEMORY;
  }
  if (new_n < old_n) release_elements(psa, new_n, old_n);
  void* data = std::realloc(psa->pvData, (new_n ? new_n : 1) * psa->cbElements);
  if (!data) {
    // Only reachable when growing, so nothing was released.
    last = old_bound;
    return E_OUTOFMEMORY;
  }
  if (new_n > old_n) std::memset(static_cast<char*>(data) + old_n * psa->cbElements, 0, (new_n - old_n) * psa->cbElements);
  psa->pvData = data;
  return S_OK;
}
