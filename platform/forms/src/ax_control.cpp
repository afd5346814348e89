// AxControl: a control's site over the window the window layer keeps for this widget.
#include "ax_control.h"

#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>

#include <string>

#include "standard_controls.h"
#include "window.h"

namespace vlr::forms {

AxControl::AxControl(QWidget* parent, const std::string& name) : QWidget(parent), Control(this) {
  SetName(name);
  setFocusPolicy(Qt::StrongFocus);
  // A control asking its container's back colour gets the form's face, as the form around it
  // is drawn: what the control leaves unpainted (a composite's corner) then matches the form.
  host_.SetAmbientBackColor(vbButtonFace);
}

AxControl::~AxControl() { host_.DestroyControl(); }

HRESULT AxControl::Create(const std::string& name, IStream* init) {
  HWND parent = VlrWindowFromWidget(this);
  if (!parent) return E_FAIL;
  if (Created()) host_.DestroyControl();
  const std::u16string wide = QString::fromStdString(name).toStdU16String();
  const HRESULT hr = host_.CreateControl(wide.c_str(), parent, RECT{0, 0, width(), height()}, init);
  if (SUCCEEDED(hr) && host_.ControlWindow()) EnableWindow(host_.ControlWindow(), isEnabled());
  // A site that had the focus before its control existed hands it over now.
  if (SUCCEEDED(hr) && hasFocus()) PassFocusOn();
  return hr;
}

void AxControl::Destroy() { host_.DestroyControl(); }

HRESULT AxControl::Object(IDispatch** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* control = host_.Control();
  if (!control) return E_FAIL;
  return control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

void AxControl::SetEventHandler(DISPID dispid, std::function<void(DISPPARAMS*)> handler) {
  host_.SetEventHandler(dispid, std::move(handler));
}

HRESULT AxControl::SaveToStream(IStream* stream) { return Created() ? host_.SaveToStream(stream) : E_FAIL; }
HRESULT AxControl::LoadFromStream(IStream* stream) { return Created() ? host_.LoadFromStream(stream) : E_FAIL; }
HRESULT AxControl::SaveToPropertyBag(IPropertyBag* bag) {
  return Created() ? host_.SaveToPropertyBag(bag) : E_FAIL;
}
HRESULT AxControl::LoadFromPropertyBag(IPropertyBag* bag) {
  return Created() ? host_.LoadFromPropertyBag(bag) : E_FAIL;
}

void AxControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (Created()) host_.SetControlRect(RECT{0, 0, e->size().width(), e->size().height()});
}

// The control's own window takes the mouse, so a disabled control must be told.
void AxControl::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange && host_.ControlWindow()) EnableWindow(host_.ControlWindow(), isEnabled());
}

// The focus the site is given goes on to the control's own window, as an in-place active
// control takes it: a form activated or a click on the site reaches the control as WM_SETFOCUS.
void AxControl::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  PassFocusOn();
}

void AxControl::PassFocusOn() {
  HWND control = host_.ControlWindow();
  if (control && IsWindowEnabled(control) && IsWindowVisible(control) && ::GetFocus() != control) ::SetFocus(control);
}

}  // namespace vlr::forms
