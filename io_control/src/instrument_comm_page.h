#pragma once
// The "Instrument Discovery/Communications" property page: the command part of the instrument
// console over the first selected control, with its address and connection state; it has no
// properties to apply.
#include "forms_page.h"

namespace vlr::ioctl {

class InstrumentCommPage : public CFormsPropertyPage {
 public:
  InstrumentCommPage() : CFormsPropertyPage(u"Instrument Discovery/Communications", 201, SIZE{480, 330}) {}
  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  void PageEnd() override;

 protected:
  void Design(QWidget* panel) override;
  void SelectionChanged() override;

 private:
  void Run(void (*operation)(const ScreenControls&, _Vlr6261A*));
  CComPtr<IVlrResource> m_PageResource;
  bool m_ended = false;
};

using CInstrumentCommPage = CFormsPageObject<InstrumentCommPage, &CLSID_InstrumentCommPage>;

}  // namespace vlr::ioctl

using vlr::ioctl::CInstrumentCommPage;
