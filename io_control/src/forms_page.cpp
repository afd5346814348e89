/*
 * Carries a property page through its life in the frame: the site and the selected objects are
 * handed in, Activate builds a panel and lets the derived page's Design fill it, and Deactivate
 * destroys it. The panel pointer doubles as the active state, so calls that need a panel fail with
 * E_UNEXPECTED without one. Edits set the changed flag, which the site hears about and which Apply
 * clears once ApplyChanges succeeds.
 */
#include "forms_page.h"

#include <QApplication>
#include <QCursor>

#include "form.h"
#include "taskmem.h"
#include "window.h"

namespace vlr::ioctl {

CFormsPropertyPage::~CFormsPropertyPage() { delete m_panel.data(); }

HRESULT CFormsPropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
  // A site can be replaced only after it has been released with a null pointer.
  if (pPageSite && m_site) return E_UNEXPECTED;
  m_site = pPageSite;
  return S_OK;
}

HRESULT CFormsPropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
  if (m_panel) return E_UNEXPECTED;
  QWidget* parent = hWndParent ? VlrWidgetFromWindow(hWndParent) : nullptr;
  auto* panel = new QWidget(parent);
  panel->setObjectName("PropertyPage");
  m_panel = panel;
  try {
    Design(panel);
  } catch (...) {
    // Deleting the panel also empties the QPointer, so a page whose Design threw counts as
    // inactive and can be activated again.
    delete panel;
    return E_FAIL;
  }
  if (pRect) Move(pRect);
  panel->show();
  // Runs after Design, because a page's handler may need the controls; SetObjects makes the same
  // call when the selection changes on an active page.
  SelectionChanged();
  return S_OK;
}

HRESULT CFormsPropertyPage::Deactivate() {
  delete m_panel.data();
  return S_OK;
}

HRESULT CFormsPropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  if (!pPageInfo) return E_POINTER;
  auto copy = [](const std::u16string& s) -> LPOLESTR {
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    // The extra element copies the terminator. The memory comes from the COM task allocator
    // because the caller has to free it.
    if (p) std::copy(s.c_str(), s.c_str() + s.size() + 1, p);
    return p;
  };
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = copy(m_title);
  pPageInfo->size = m_size;
  pPageInfo->pszDocString = nullptr;
  pPageInfo->pszHelpFile = copy(u"Vlr6261A.hlp");
  pPageInfo->dwHelpContext = m_helpContext;
  return S_OK;
}

HRESULT CFormsPropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (cObjects && !ppUnk) return E_POINTER;
  m_objects.clear();
  for (ULONG i = 0; i < cObjects; ++i) m_objects.emplace_back(ppUnk[i]);
  if (m_panel && cObjects) SelectionChanged();
  return S_OK;
}

CComPtr<_Vlr6261A> CFormsPropertyPage::FirstControl() const {
  if (m_objects.empty() || !m_objects[0]) return nullptr;
  return CComPtr<_Vlr6261A>::from(m_objects[0].get());
}

HRESULT CFormsPropertyPage::Show(UINT nCmdShow) {
  if (!m_panel) return E_UNEXPECTED;
  m_panel->setVisible(nCmdShow != SW_HIDE);
  return S_OK;
}

HRESULT CFormsPropertyPage::Move(LPCRECT pRect) {
  if (!pRect) return E_POINTER;
  if (!m_panel) return E_UNEXPECTED;
  m_panel->setGeometry(pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top);
  return S_OK;
}

HRESULT CFormsPropertyPage::IsPageDirty() { return m_changed ? S_OK : S_FALSE; }

HRESULT CFormsPropertyPage::Apply() {
  if (!m_changed) return S_OK;
  const HRESULT hr = ApplyChanges();
  // A failed write leaves the page dirty, so the next Apply tries again.
  if (SUCCEEDED(hr)) SetChanged(false);
  return hr;
}

HRESULT CFormsPropertyPage::Help(LPCOLESTR) {
  ShowHelpTopic(kHelpFile, static_cast<LONG>(m_helpContext));
  return S_OK;
}

HRESULT CFormsPropertyPage::TranslateAccelerator(MSG*) { return S_FALSE; }

HRESULT CFormsPropertyPage::EditProperty(DISPID) { return E_NOTIMPL; }

void CFormsPropertyPage::SetChanged(bool changed) {
  // Repeated edits stop here, so the site is told only when the state flips.
  if (m_changed == changed) return;
  m_changed = changed;
  if (m_site) m_site->OnStatusChange(changed ? (PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE) : 0);
}

void CFormsPropertyPage::Busy(const std::function<void()>& action) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  action();
  QApplication::restoreOverrideCursor();
}

}  // namespace vlr::ioctl
