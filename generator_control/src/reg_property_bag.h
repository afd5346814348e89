#pragma once
// A property bag kept in the per-user settings store under one application name, section
// "Properties": each value is stored as its text; a value that is missing or cannot be read
// gives the failure a bag gives for a missing property, so the reader takes its default.
#include <string>

#include "atl.h"

class CRegPropertyBag : public CComObjectRootEx<CComSingleThreadModel>, public IPropertyBag {
 public:
  BEGIN_COM_MAP(CRegPropertyBag)
    COM_INTERFACE_ENTRY(IPropertyBag)
  END_COM_MAP()

  void SetApplication(std::u16string app) { app_ = std::move(app); }

  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  // Stores the text form of the value and ignores every failure of the store.
  HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

  static CComPtr<IPropertyBag> Create(std::u16string app);

 private:
  std::u16string app_;
};

inline constexpr const char16_t* kControlSettingsApp = u"Velorin\\Ferrowave\\Arb Control";
inline constexpr const char16_t* kControlSettingsSection = u"Properties";
