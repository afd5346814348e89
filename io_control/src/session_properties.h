#pragma once
// The "Connection Properties" page: the first selected control's address (typed or found),
// its I/O time-out and its read/write terminator chosen from a list.
#include "forms_page.h"

namespace vlr::ioctl {

class SessionProperties : public CFormsPropertyPage {
 public:
  SessionProperties() : CFormsPropertyPage(u"Connection Properties", 202, SIZE{400, 240}) {}

 protected:
  void Design(QWidget* panel) override;
  void SelectionChanged() override;
  HRESULT ApplyChanges() override;

 private:
  void Discover();
  bool m_Loading = false;
  bool m_Discovering = false;
  SHORT m_LastTerminatorIndex = 0;
  CComPtr<IVlrResource> m_PageResource;
};

using CSessionProperties = CFormsPageObject<SessionProperties, &CLSID_SessionProperties>;

}  // namespace vlr::ioctl

using vlr::ioctl::CSessionProperties;
