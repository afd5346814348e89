#pragma once
// A hosted ActiveX control as a control of a form: the AxHost widget with a forms name, twips
// geometry, Tag, Visible and Enabled, the control's IDispatch, its events by dispatch id and
// its stored state.
#include <QWidget>

#include <functional>

#include "atl_host.h"
#include "control.h"

namespace vlr::forms {

class AxControl : public QWidget, public Control {
 public:
  explicit AxControl(QWidget* parent, const std::string& name = {});
  ~AxControl() override;

  // name is a ProgID or a CLSID in braces. With init the control loads its stored state from
  // that stream, else it starts new. A second create replaces the control, its handlers stay.
  HRESULT Create(const std::string& name, IStream* init = nullptr);
  bool Created() const { return host_.Control() != nullptr; }
  // Closes the control; Create may make another.
  void Destroy();

  // The control's IDispatch (AddRef-ed into *out), E_FAIL before Create.
  HRESULT Object(IDispatch** out) const;
  IUnknown* Unknown() const { return host_.Control(); }
  CAxHostWindow& Host() { return host_; }

  // The handler runs for each event of the control's default source with that dispatch id;
  // params->rgvarg holds the arguments last first.
  void SetEventHandler(DISPID dispid, std::function<void(DISPPARAMS* params)> handler);

  // The stored state in the control's stream form (IPersistStream[Init]).
  HRESULT SaveToStream(IStream* stream);
  HRESULT LoadFromStream(IStream* stream);
  // The same through a property bag, for controls that only store that way.
  HRESULT SaveToPropertyBag(IPropertyBag* bag);
  HRESULT LoadFromPropertyBag(IPropertyBag* bag);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void PassFocusOn();
  CAxHostWindow host_;
};

}  // namespace vlr::forms
