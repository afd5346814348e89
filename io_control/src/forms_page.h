#pragma once
// A property page whose face is built of forms controls: IPropertyPage2 over a panel made at
// Activate inside the frame's window, with the property-page events the control's pages
// handle (selection changed, apply changes) and the changed flag that lets the frame offer
// Apply.
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "Vlr6261A.h"
#include "atl.h"
#include "declares_and_globals.h"
#include "ole_proppage.h"

namespace vlr::ioctl {

class CFormsPropertyPage : public IPropertyPage2 {
 public:
  CFormsPropertyPage(std::u16string title, DWORD help_context, SIZE size)
      : m_title(std::move(title)), m_helpContext(help_context), m_size(size) {}
  virtual ~CFormsPropertyPage();
  CFormsPropertyPage(const CFormsPropertyPage&) = delete;
  CFormsPropertyPage& operator=(const CFormsPropertyPage&) = delete;

  HRESULT SetPageSite(IPropertyPageSite* pPageSite) override;
  HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT Show(UINT nCmdShow) override;
  HRESULT Move(LPCRECT pRect) override;
  HRESULT IsPageDirty() override;
  // Writes a changed page through ApplyChanges; a page that succeeds is unchanged again.
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR pszHelpDir) override;
  HRESULT TranslateAccelerator(MSG* pMsg) override;
  HRESULT EditProperty(DISPID dispID) override;

  // The panel holding the page's controls while it is active, else null.
  QWidget* Panel() const { return m_panel; }
  ScreenControls Controls() const { return m_panel ? ScreenControls::OfWidget(m_panel) : ScreenControls(); }
  // The first object of the selection as the control, or null.
  CComPtr<_Vlr6261A> FirstControl() const;
  bool Changed() const { return m_changed; }
  // The page's title as the frame shows it.
  void SetTitle(std::u16string title) { m_title = std::move(title); }
  // The end of the page object (the property sheet closed).
  virtual void PageEnd() {}

 protected:
  // Puts the controls on a fresh panel.
  virtual void Design(QWidget* panel) = 0;
  virtual void SelectionChanged() {}
  // Failures (a failure's HRESULT with its error information) go to the frame.
  virtual HRESULT ApplyChanges() { return S_OK; }
  // Marks the page changed (or unchanged) and tells the site when that changes.
  void SetChanged(bool changed);
  // Runs `action` under the wait cursor.
  void Busy(const std::function<void()>& action);

  std::vector<CComPtr<IUnknown>> m_objects;

 private:
  CComPtr<IPropertyPageSite> m_site;
  QPointer<QWidget> m_panel;
  std::u16string m_title;
  DWORD m_helpContext;
  SIZE m_size;
  bool m_changed = false;
};

// Wraps a forms page class as a COM object of its own.
template <class T, const CLSID* pclsid>
class CFormsPageObject : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CFormsPageObject<T, pclsid>, pclsid>,
                         public T {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CFormsPageObject)
  COM_INTERFACE_ENTRY(IPropertyPage2)
  COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()
  void FinalRelease() { T::PageEnd(); }
};

}  // namespace vlr::ioctl
