#pragma once
// What every enumerator shares: its items and where it stands in them, with the platform's
// Next/Skip/Reset rules. Next answers S_FALSE with the count fetched when fewer items remain, and
// the count pointer may be null only when one item is asked for; Skip past the end stops at the
// end with S_FALSE. The enumerator object around a cursor locks it and hands out copies of it for
// Clone (a clone shares the items and starts where its original stands).
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "interfaces.h"
#include "ocidl_connect.h"

// Copy policies: how an item is handed out and released.
template <class T>
struct _Copy {
  static HRESULT copy(T* to, const T* from) {
    *to = *from;
    return S_OK;
  }
  static void destroy(T*) {}
};

template <class I>
struct _CopyInterface {
  static HRESULT copy(I** to, I* const* from) {
    *to = *from;
    if (*to) (*to)->AddRef();
    return S_OK;
  }
  static void destroy(I** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
};

template <>
struct _Copy<CONNECTDATA> {
  static HRESULT copy(CONNECTDATA* to, const CONNECTDATA* from) {
    *to = *from;
    if (to->pUnk) to->pUnk->AddRef();
    return S_OK;
  }
  static void destroy(CONNECTDATA* p) {
    if (p->pUnk) p->pUnk->Release();
    p->pUnk = nullptr;
  }
};

namespace vlr::com {

template <class T, class Copy>
class EnumCursor {
 public:
  using Items = std::shared_ptr<const std::vector<T>>;

  // Copies [first, last) with the copy policy; the copies are released with the last cursor.
  HRESULT init(const T* first, const T* last) {
    auto* items = new (std::nothrow) std::vector<T>();
    if (!items) return E_OUTOFMEMORY;
    Items shared(items, [](const std::vector<T>* v) {
      for (T x : *v) Copy::destroy(&x);
      delete v;
    });
    items->reserve(static_cast<std::size_t>(last - first));
    for (const T* p = first; p != last; ++p) {
      T x;
      const HRESULT hr = Copy::copy(&x, p);
      if (FAILED(hr)) return hr;
      items->push_back(x);
    }
    return init_shared(std::move(shared));
  }
  // Enumerates items owned elsewhere.
  HRESULT init_shared(Items items) {
    if (!items) return E_INVALIDARG;
    items_ = std::move(items);
    pos_ = 0;
    return S_OK;
  }
  bool ready() const { return items_ != nullptr; }

  HRESULT next(ULONG celt, T* rgelt, ULONG* pceltFetched) {
    if (pceltFetched) *pceltFetched = 0;
    if (!rgelt || (celt != 1 && !pceltFetched)) return E_POINTER;
    if (!items_) return E_FAIL;
    ULONG n = 0;
    while (n < celt && pos_ < items_->size()) {
      const HRESULT hr = Copy::copy(&rgelt[n], &(*items_)[pos_]);
      if (FAILED(hr)) {
        while (n > 0) Copy::destroy(&rgelt[--n]);
        return hr;
      }
      ++n;
      ++pos_;
    }
    if (pceltFetched) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT skip(ULONG celt) {
    if (!items_) return E_FAIL;
    const std::size_t left = items_->size() - pos_;
    if (celt > left) {
      pos_ = items_->size();
      return S_FALSE;
    }
    pos_ += celt;
    return S_OK;
  }
  void reset() { pos_ = 0; }

 private:
  Items items_;
  std::size_t pos_ = 0;
};

}  // namespace vlr::com
