#pragma once
// The discovery control's resource category, where the locale manager finds this module's
// object, and the class's entry in it.
#include "comcat.h"
#include "guid.h"

inline constexpr CATID CATID_VlrDiscoveryResources = make_guid("A83D581A-7464-44C1-84F0-84CC109A7B99");
inline constexpr char16_t kVlrDiscoveryResourcesDescription[] =
    u"Velorin Instrument Discovery Control Localization Resources";

// Registers the category (English description) and the class in it; SELFREG_E_CLASS when
// either fails, and the class is not tried when the category failed.
HRESULT RegisterResourceCategory(ICatRegister* categories, REFCLSID clsid);
// Takes the class out of the category, which stays for the other languages' objects.
HRESULT UnregisterResourceCategory(ICatRegister* categories, REFCLSID clsid);
