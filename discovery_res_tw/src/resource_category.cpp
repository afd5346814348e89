/*
 * Writes and removes a class's entry in the discovery resource category through a categories
 * manager the caller supplies and keeps, folding a null manager or any failed step into
 * SELFREG_E_CLASS.
 */
#include "resource_category.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
constexpr LCID kEnglishUS = 1033;
}

HRESULT RegisterResourceCategory(ICatRegister* categories, REFCLSID clsid) {
  if (!categories) return SELFREG_E_CLASS;
  CATEGORYINFO info{};
  info.catid = CATID_VlrDiscoveryResources;
  info.lcid = kEnglishUS;
  // Both sizes leave out the terminator: the 59-character description is copied whole, and a
  // longer one would be cut to fit, with room left for the zero.
  const size_t n = std::min(std::size(kVlrDiscoveryResourcesDescription) - 1, std::size(info.szDescription) - 1);
  std::memcpy(info.szDescription, kVlrDiscoveryResourcesDescription, n * sizeof(OLECHAR));
  info.szDescription[n] = 0;
  if (FAILED(categories->RegisterCategories(1, &info))) return SELFREG_E_CLASS;
  CATID ids[] = {CATID_VlrDiscoveryResources};
  if (FAILED(categories->RegisterClassImplCategories(clsid, 1, ids))) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT UnregisterResourceCategory(ICatRegister* categories, REFCLSID clsid) {
  if (!categories) return SELFREG_E_CLASS;
  CATID ids[] = {CATID_VlrDiscoveryResources};
  return FAILED(categories->UnRegisterClassImplCategories(clsid, 1, ids)) ? SELFREG_E_CLASS : S_OK;
}
