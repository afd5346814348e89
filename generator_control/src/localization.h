#pragma once
// The control's language: the current resource object of the thread, found by country code among
// the objects registered in the control's resource category, with the built-in US English object
// always among them; switching the language copies its help files into place.
#include <string>

#include "VlrLocale.h"
#include "atl.h"

inline constexpr const char16_t* kControlResourceCategory = u"{E9FED13C-BADD-11d3-8F00-00108301AE36}";
// The control's own help file, in the control's folder, that each language's file is copied over.
inline constexpr const char* kControlHelpFile = "Vlr81470Arb.hlp";

// The current resource object, null before the first SetLocale.
CComPtr<IVlrResource> GetCurrentResource();
// The first object of the locale list with that country code, null when none has it.
CComPtr<IVlrResource> FindLocale(LONG countryCode);
// Makes the object current (null: a new built-in US English object), remembers its country code
// and copies its help files. Failures are raised (vlr::forms::ErrorRaised).
void SetLocale(IVlrResource* resource);
// The registered objects of the category and the built-in one last; built once per thread.
CComPtr<IVlrResourceCollection> GetLocales();
// Created on first use; failures are raised.
CComPtr<IVlrResourceManager> GetLocaleManager();
void ReleaseLocalization();
LONG CurrentCountryCode();
// The folder of the control's module with a trailing separator.
std::string AppPath();
// The user's own folder for the control's help files ($XDG_DATA_HOME, else ~/.local/share,
// then velorin/help/), where the current language's help is copied: the install folder is
// shared by every user and may not be writable.
std::string UserHelpFolder();
void CopyHelpFiles();
// The bare file name of a help file another component names ("" for none usable).
std::string HelpFileNameOnly(const std::string& name);

// A text of the current resource object; raised as an error when there is none or it lacks the id.
std::string LoadText(LONG id);
// The built-in object, as a new reference.
CComPtr<IVlrResource> NewLocaleUS();
