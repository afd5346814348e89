/*
 * Localizes windows and their parts by writing the texts and font of a current resource object
 * into them, as the markup in their tags directs. The public calls wrap the object in a Part
 * adapter; ApplyTag reads its tag, ApplyMarkup splits the markup into items, and
 * SetResourceValueForField loads a string for an item and hands it to the part, usually followed
 * by ApplyFont. Windows then go on to their controls, list views to their column headers. Choosing
 * a resource also sets the font size delta that later localizing adds, so a resource has to be
 * chosen first; without one the items end in message boxes.
 */
#include "resources_agent.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "VlrLocale.h"
#include "builtin_us.h"
#include "codepage.h"
#include "ax_control.h"
#include "common_controls.h"
#include "form.h"
#include "runtime.h"
#include "standard_controls.h"
#include "vb_conv.h"
#include "win.h"

using vlr::forms::Control;
using vlr::forms::Form;

namespace {

// Starts the caption of the message boxes; the operation follows with its own dot, as in
// "CVlrResourcesAgent.ParseTagOfObject".
constexpr const char* kClassName = "CVlrResourcesAgent";

std::string Lower(std::string s) {
  // The unsigned char parameter keeps bytes above 127, as in UTF-8 text, from reaching tolower as
  // negative numbers, for which its behaviour is undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Strips blanks only; tabs and line breaks stay. Text of blanks alone gives an empty string, and
// past that test the search for the last non-blank must succeed.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Being noreturn lets the value-returning defaults in Part consist of this call alone.
[[noreturn]] void NotSupported() { vlr::forms::RaiseError(vlr::forms::vbErrNoMember); }

void Box(const std::string& text, UINT style, const char* operation) {
  MessageBoxA(nullptr, text.c_str(), (std::string(kClassName) + operation).c_str(), style);
}

void GeneralFailure(const char* operation) { Box("General Failure", MB_OK, operation); }

// A string id: a decimal 16-bit signed integer, blanks around it allowed.
SHORT ToStringId(const std::string& text) {
  // Blanks are dropped at the ends only, so "- 5" is a type mismatch while " -5 " gives -5.
  const std::string t = Trim(text);
  size_t at = 0;
  bool negative = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
  // Empty text and a lone sign both end here, so a missing id is an error and not 0.
  if (at == t.size()) vlr::forms::RaiseError(vb::vbErrTypeMismatch);
  long value = 0;
  for (; at < t.size(); ++at) {
    if (t[at] < '0' || t[at] > '9') vlr::forms::RaiseError(vb::vbErrTypeMismatch);
    value = value * 10 + (t[at] - '0');
    // Checked after each digit, so a long run of digits cannot overflow the long. 32768 itself has
    // to pass, since "-32768" reaches that value before the sign is applied; "32768" without a
    // sign is refused by the range test after the loop.
    if (value > 32768) vlr::forms::RaiseError(vb::vbErrOverflow);
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) vlr::forms::RaiseError(vb::vbErrOverflow);
  return static_cast<SHORT>(value);
}

// A size rounded to a whole number, halves to the even neighbour, as a 16-bit integer.
SHORT RoundedSize(double size) {
  // Halves go to the even neighbour: 8.5 gives 8 and 9.5 gives 10, while 8.25 gives 8.
  const double r = std::nearbyint(size);  // the default rounding mode: to nearest, ties to even
  // The test is written as a negated "in range" because comparisons with NaN are false; a NaN size
  // therefore raises overflow and never reaches the cast.
  if (!(r >= -32768.0 && r <= 32767.0)) vlr::forms::RaiseError(vb::vbErrOverflow);
  return static_cast<SHORT>(r);
}

// Carries the font from ApplyFont to a part's SetFont. The size is already rounded and has the
// delta added, so a part stores it as it is.
struct FontValues {
  std::string name;
  LONG charset = 0;
  SHORT size = 0;
};

// Late-bound property access on a hosted control, as the run time reached its members.
CComVariant GetByName(IDispatch* object, const char16_t* name) {
  // Late binding takes two steps: the name is turned into a DISPID, then the DISPID is invoked. A
  // null object, an unknown name and a failing call all raise the same error.
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) NotSupported();
  DISPPARAMS none{};
  CComVariant result;
  if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr)))
    NotSupported();
  return result;
}

void PutByName(IDispatch* object, const char16_t* name, const CComVariant& value) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) NotSupported();
  // Invoke takes its arguments through a non-const pointer, hence the copy.
  CComVariant arg(value);
  // Automation requires the new value of a property put to be passed as the argument named
  // DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr)))
    NotSupported();
}

CComVariant Text(const std::string& s) { return CComVariant(from_utf8(s).c_str()); }

}  // namespace

// A part as the agent sees it: its type name, tag and the properties it writes. Members a part
// lacks raise error 438, as a late-bound call of a missing member does.
class CVlrResourcesAgent::Part {
 public:
  // Virtual because Column hands out parts that are destroyed through a pointer to this base.
  virtual ~Part() = default;
  // Must be lower case: the default field and the handling of windows and list views are chosen by
  // comparing it with lower-case words.
  virtual std::string TypeName() const = 0;
  // nullopt: the object has no Tag property.
  virtual std::optional<std::string> Tag() const = 0;
  virtual void SetCaption(const std::string&) { NotSupported(); }
  virtual void SetText(const std::string&) { NotSupported(); }
  virtual void SetToolTipText(const std::string&) { NotSupported(); }
  virtual double FontSize() const { NotSupported(); }
  virtual void SetFont(const FontValues&) { NotSupported(); }
  virtual std::vector<Control*> Controls() const { NotSupported(); }
  // The column headers of a list view; raises for other parts.
  virtual long ColumnCount() const { NotSupported(); }
  virtual std::unique_ptr<Part> Column(long) const { NotSupported(); }
};

namespace {

using Part = CVlrResourcesAgent::Part;

// The font of a window that is no control is its own data, kept on its widget: setting it on
// the widget would pass it down to the parts, which a window's font never did after design.
constexpr const char* kFontName = "vlrFontName";
constexpr const char* kFontSize = "vlrFontSize";
constexpr const char* kFontCharset = "vlrFontCharset";

// The first localization starts from the widget's own font; later ones start from the size
// SetWindowFont stored, so successive deltas build on each other.
double WindowFontSize(const QWidget* w) {
  const QVariant size = w->property(kFontSize);
  return size.isValid() ? size.toDouble() : w->font().pointSizeF();
}

void SetWindowFont(QWidget* w, const FontValues& f) {
  w->setProperty(kFontName, QString::fromStdString(f.name));
  w->setProperty(kFontCharset, static_cast<int>(f.charset));
  w->setProperty(kFontSize, static_cast<double>(f.size));
}

// The parts inside a window in the order they were made (children before later siblings).
std::vector<Control*> ControlsInside(const QWidget* window) {
  std::vector<Control*> found;
  // findChildren searches the whole tree, so controls nested in other widgets are found too;
  // widgets that are no controls are left out, but their children are not.
  for (QWidget* w : window->findChildren<QWidget*>())
    if (Control* c = Control::Of(w)) found.push_back(c);
  return found;
}

// A column header has a text and a tag but no font, so FontSize and SetFont raise here. That is
// why headers are written with "text_column", the one field that does not apply a font. The header
// is held by reference and must outlive the part.
class ColumnPart : public Part {
 public:
  explicit ColumnPart(vlr::forms::ColumnHeader& header) : header_(header) {}
  std::string TypeName() const override { return "columnheader"; }
  std::optional<std::string> Tag() const override { return header_.Tag; }
  void SetText(const std::string& text) override { header_.SetText(text); }

 private:
  vlr::forms::ColumnHeader& header_;
};

// Adapts a control by the dynamic type of its widget. Hosted ActiveX controls are reached by name
// through automation, the others through their own classes; a member that the type lacks raises.
class ControlPart : public Part {
 public:
  explicit ControlPart(Control& control) : control_(control) {}

  std::string TypeName() const override {
    QWidget* w = control_.widget();
    using namespace vlr::forms;
    // The first match wins, so a class derived from another one in this chain has to be tested
    // before its base. "combobox", "textbox" and "listview" also select the default field, so
    // changing those words changes how bare ids are applied.
    if (dynamic_cast<Label*>(w)) return "label";
    if (dynamic_cast<Frame*>(w)) return "frame";
    if (dynamic_cast<CommandButton*>(w)) return "commandbutton";
    if (dynamic_cast<CheckBox*>(w)) return "checkbox";
    if (dynamic_cast<OptionButton*>(w)) return "optionbutton";
    if (dynamic_cast<TextBox*>(w)) return "textbox";
    if (dynamic_cast<ComboBox*>(w)) return "combobox";
    if (dynamic_cast<ListBox*>(w)) return "listbox";
    if (dynamic_cast<PictureBox*>(w)) return "picturebox";
    if (dynamic_cast<Image*>(w)) return "image";
    if (dynamic_cast<Line*>(w)) return "line";
    if (dynamic_cast<Shape*>(w)) return "shape";
    if (dynamic_cast<ListView*>(w)) return "listview";
    if (dynamic_cast<ImageList*>(w)) return "imagelist";
    if (dynamic_cast<TabbedDialog*>(w)) return "sstab";
    if (dynamic_cast<TabStrip*>(w)) return "tabstrip";
    if (dynamic_cast<Toolbar*>(w)) return "toolbar";
    if (dynamic_cast<StatusBar*>(w)) return "statusbar";
    if (dynamic_cast<ProgressBar*>(w)) return "progressbar";
    if (dynamic_cast<UpDown*>(w)) return "updown";
    if (dynamic_cast<Animation*>(w)) return "animation";
    if (auto* ax = dynamic_cast<AxControl*>(w)) return HostedClassName(*ax);
    // For a widget of no listed type the class name from Qt's meta-object stands in.
    return Lower(w->metaObject()->className());
  }

  std::optional<std::string> Tag() const override { return control_.Tag(); }

  void SetCaption(const std::string& text) override {
    QWidget* w = control_.widget();
    // Only the tab that is current at this moment gets the caption; the other tabs keep theirs.
    if (auto* tabs = dynamic_cast<vlr::forms::TabbedDialog*>(w)) return tabs->SetTabCaption(tabs->Tab(), text);
    if (auto* ax = dynamic_cast<vlr::forms::AxControl*>(w)) return PutByName(Object(*ax), u"Caption", Text(text));
    if (auto* standard = dynamic_cast<vlr::forms::StandardControl*>(&control_)) return standard->SetCaption(text);
    NotSupported();
  }

  void SetText(const std::string& text) override {
    QWidget* w = control_.widget();
    if (auto* box = dynamic_cast<vlr::forms::TextBox*>(w)) return box->SetText(text);
    if (auto* combo = dynamic_cast<vlr::forms::ComboBox*>(w)) return combo->SetText(text);
    if (auto* ax = dynamic_cast<vlr::forms::AxControl*>(w)) return PutByName(Object(*ax), u"Text", Text(text));
    NotSupported();
  }

  void SetToolTipText(const std::string& text) override { control_.SetToolTipText(text); }

  double FontSize() const override {
    if (auto* ax = dynamic_cast<vlr::forms::AxControl*>(control_.widget())) {
      CComVariant size = GetByName(HostedFont(*ax), u"Size");
      // The size may arrive as another variant type, such as the Currency of OLE fonts, so it is
      // converted before dblVal is read.
      if (FAILED(size.ChangeType(VT_R8))) NotSupported();
      return size.dblVal;
    }
    return control_.FontSize();
  }

  void SetFont(const FontValues& f) override {
    if (auto* ax = dynamic_cast<vlr::forms::AxControl*>(control_.widget())) {
      // The properties are put on the control's own Font object, which is not assigned back to the
      // control afterwards.
      CComPtr<IDispatch> font = HostedFont(*ax);
      PutByName(font, u"Name", Text(f.name));
      PutByName(font, u"Charset", CComVariant(static_cast<SHORT>(f.charset)));
      PutByName(font, u"Size", CComVariant(static_cast<double>(f.size)));
      return;
    }
    control_.SetFontName(f.name);
    control_.SetFontCharset(static_cast<int>(f.charset));
    control_.SetFontSize(f.size);
  }

  long ColumnCount() const override { return View().ColumnHeaders().Count(); }
  std::unique_ptr<Part> Column(long i) const override {
    return std::make_unique<ColumnPart>(View().ColumnHeaders()(i));
  }

 private:
  // Makes the column members raise for controls that are not list views.
  vlr::forms::ListView& View() const {
    auto* view = dynamic_cast<vlr::forms::ListView*>(control_.widget());
    if (!view) NotSupported();
    return *view;
  }

  static CComPtr<IDispatch> Object(const vlr::forms::AxControl& ax) {
    CComPtr<IDispatch> object;
    if (FAILED(ax.Object(&object))) NotSupported();
    return object;
  }

  static CComPtr<IDispatch> HostedFont(const vlr::forms::AxControl& ax) {
    CComVariant font = GetByName(Object(ax), u"Font");
    if (font.vt != VT_DISPATCH || !font.pdispVal) NotSupported();
    // The smart pointer takes its own reference, since the variant releases its reference on
    // return.
    return CComPtr<IDispatch>(font.pdispVal);
  }

  // A hosted control's type name is its class's name in its type library.
  static std::string HostedClassName(const vlr::forms::AxControl& ax) {
    // MEMBERID_NIL asks for the name of the type itself and not of one of its members. If any step
    // fails the generic name is answered, so a control without class information can still be
    // localized.
    CComPtr<IProvideClassInfo> info = CComPtr<IProvideClassInfo>::from(ax.Unknown());
    CComPtr<ITypeInfo> type;
    CComBSTR name;
    if (info && SUCCEEDED(info->GetClassInfo(&type)) && type &&
        SUCCEEDED(type->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)) && name)
      return Lower(name.to_utf8());
    return "axcontrol";
  }

  Control& control_;
};

// A form takes a caption and a font but raises for "text" and "tooltiptext". Its controls are
// reached only if its lower-cased name contains "frm" or "form", as "frmMain" does.
class FormPart : public Part {
 public:
  explicit FormPart(Form& form) : form_(form) {}
  std::string TypeName() const override { return Lower(form_.Name()); }
  std::optional<std::string> Tag() const override { return form_.Tag(); }
  void SetCaption(const std::string& text) override { form_.SetCaption(text); }
  double FontSize() const override { return WindowFontSize(form_.Window()); }
  void SetFont(const FontValues& f) override { SetWindowFont(form_.Window(), f); }
  std::vector<Control*> Controls() const override {
    std::vector<Control*> all;
    for (Control* c : form_.Controls()) all.push_back(c);
    return all;
  }

 private:
  Form& form_;
};

// A bare window takes only "tooltiptext" and "font_only"; a caption or text item raises and is
// reported as not supported.
class WindowPart : public Part {
 public:
  explicit WindowPart(QWidget& window) : window_(window) {}
  std::string TypeName() const override { return Lower(window_.objectName().toStdString()); }
  std::optional<std::string> Tag() const override {
    const QVariant tag = window_.property("tag");
    // A property that was never set means no tag, and the window is passed over. A tag set to an
    // empty string still counts as one.
    if (!tag.isValid()) return std::nullopt;
    return tag.toString().toStdString();
  }
  void SetToolTipText(const std::string& text) override { window_.setToolTip(QString::fromStdString(text)); }
  double FontSize() const override { return WindowFontSize(&window_); }
  void SetFont(const FontValues& f) override { SetWindowFont(&window_, f); }
  std::vector<Control*> Controls() const override { return ControlsInside(&window_); }

 private:
  QWidget& window_;
};

}  // namespace

// ---- Choosing the resource object

HRESULT CVlrResourcesAgent::SetResources(IUnknown* resource) {
  if (!resource) return E_POINTER;
  CComPtr<IVlrResource> given;
  // The query goes into a local pointer, so the current resource is untouched when the object does
  // not offer the interface.
  HRESULT hr = resource->QueryInterface(IID_IVlrResource, reinterpret_cast<void**>(&given));
  if (FAILED(hr)) return hr;
  if (!given) return E_NOINTERFACE;
  resource_ = given;
  return UpdateFontSizeDelta();
}

HRESULT CVlrResourcesAgent::AdoptBuiltIn() {
  // Created into a local pointer first, so a failure leaves the current resource in place.
  CComPtr<IVlrResource> builtin;
  HRESULT hr = CVlrResourcesDefault::Create(&builtin);
  if (FAILED(hr)) return hr;
  resource_ = builtin;
  return S_OK;
}

HRESULT CVlrResourcesAgent::LoadResourcesForObject(const std::u16string& categoryId, LONG countryCode,
                                                   IVlrResource** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  // Gathers the attempts into one result, so that any failure leads to the single fallback below.
  // Since an agent without a resource fails at once, its first call yields the built-in object
  // whatever the country; the locale manager is asked only when a resource is already held.
  auto choose = [&]() -> HRESULT {
    // A new agent holds no resource yet: that, like every failure here, takes the fallback.
    if (!resource_) return E_FAIL;
    LONG current = 0;
    HRESULT hr = resource_->get_CountryCode(&current);
    if (FAILED(hr)) return hr;
    // A matching country skips the manager and keeps the very same object.
    if (countryCode != current) {
      if (countryCode == 0) {
        hr = AdoptBuiltIn();
      } else {
        CComPtr<IVlrResourceManager> manager;
        hr = CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_ALL, &manager);
        if (FAILED(hr)) return hr;
        CComPtr<IVlrResource> offered;
        CComBSTR category(categoryId.c_str());
        hr = manager->Resource(category, countryCode, &offered);
        if (FAILED(hr)) return hr;
        if (!offered) return E_FAIL;
        CComBSTR font;
        // The font is tested before the offered object is adopted, so texts are not shown in a
        // font that the manager reports as missing.
        hr = offered->get_FontName(&font);
        if (FAILED(hr)) return hr;
        VARIANT_BOOL available = VARIANT_FALSE;
        hr = manager->IsFontAvailable(font, &available);
        if (FAILED(hr)) return hr;
        // Only the automation true counts; any other answer takes the built-in object.
        if (available == VARIANT_TRUE)
          resource_ = offered;
        else
          hr = AdoptBuiltIn();
      }
      if (FAILED(hr)) return hr;
    }
    // Also runs when the resource was kept: if its font size is unchanged, the delta becomes 0.
    return UpdateFontSizeDelta();
  };
  if (FAILED(choose())) {
    // Replaces whatever resource was held before, even a working one. If this fails as well, the
    // caller gets the error and a null result.
    HRESULT hr = AdoptBuiltIn();
    if (SUCCEEDED(hr)) hr = UpdateFontSizeDelta();
    if (FAILED(hr)) return hr;
    // The failure that led here is not the caller's.
    SetErrorInfo(0, nullptr);
  }
  // The caller receives a reference of its own and has to release it.
  return resource_.CopyTo(result);
}

HRESULT CVlrResourcesAgent::UpdateFontSizeDelta() {
  if (!resource_) return E_POINTER;
  LONG size = 0;
  HRESULT hr = resource_->get_FontSize(&size);
  if (FAILED(hr)) return hr;
  // The delta is measured from the previously chosen resource's size, not from a fixed base.
  // Starting at 8, a resource of size 10 gives 2; a following one of size 9 gives -1, which brings
  // parts already enlarged from 8 to 10 back to 9.
  const long delta = static_cast<long>(size) - previous_font_size_;
  // Both numbers are checked before either field is written, so the stored size and delta stay a
  // matching pair on failure.
  if (size < -32768 || size > 32767 || delta < -32768 || delta > 32767) return DISP_E_OVERFLOW;
  font_size_delta_ = static_cast<SHORT>(delta);
  previous_font_size_ = static_cast<SHORT>(size);
  return S_OK;
}

SHORT CVlrResourcesAgent::AdjustFontSize(SHORT size) const {
  // Added as long, so the sum is tested before it is narrowed and cannot wrap.
  const long adjusted = static_cast<long>(size) + font_size_delta_;
  if (adjusted < -32768 || adjusted > 32767) vlr::forms::RaiseError(vb::vbErrOverflow);
  return static_cast<SHORT>(adjusted);
}

// ---- Localizing

std::vector<std::pair<std::string, std::string>> ParseTagOfObject(const std::string& markup) {
  // Lower-casing the whole markup makes field names case-insensitive. "Caption=101;;7" gives
  // ("caption", "101") and ("", "7").
  const std::string text = Trim(Lower(markup));
  std::vector<std::pair<std::string, std::string>> items;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find(';', position);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(position, end - position);
    // Steps past the separator; after the last item this lies beyond the text and ends the loop.
    position = end + 1;
    if (item.empty()) continue;
    // Only the first "=" divides an item. Neither half is trimmed: ToStringId accepts blanks
    // around the id, but a field name with a blank, as in "caption=1; text=2", will not be
    // recognized.
    const size_t equals = item.find('=');
    if (equals == std::string::npos)
      items.emplace_back(std::string(), item);
    else
      items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return items;
}

// Name and charset come from the resource, the latter from its CodePage value, while the size
// starts from what the part has now. With a delta of 1, a part at 8.25 is rounded to 8 and set to
// 9. A missing resource raises, which the caller reports.
void CVlrResourcesAgent::ApplyFont(Part& part) {
  CComBSTR name;
  LONG charset = 0;
  if (!resource_ || FAILED(resource_->get_FontName(&name)) || FAILED(resource_->get_CodePage(&charset)))
    NotSupported();
  FontValues font;
  font.name = name.to_utf8();
  font.charset = charset;
  font.size = AdjustFontSize(RoundedSize(part.FontSize()));
  part.SetFont(font);
}

// Works out the field, loads the string and writes it. Failures end in a message box here and are
// not passed on, so ApplyMarkup continues with the next item.
void CVlrResourcesAgent::SetResourceValueForField(Part& part, const std::string& given_field, SHORT id) {
  std::string type;
  std::string field = given_field;
  try {
    type = part.TypeName();
    if (field.empty()) {
      if (type == "combobox" || type == "textbox")
        field = "text";
      else if (type == "listview")
        field = "font_only";
      else
        field = "caption";
    }
  } catch (const std::exception&) {
    GeneralFailure(".SetResourceValueForField");
    return;
  }
  const std::string named = "Control Name = " + type + "\r\nProperty Name = " + field + "\r\n";
  // Tested before anything is loaded, so a misspelt field gets its own message and changes
  // nothing.
  const bool known = field == "caption" || field == "text" || field == "tooltiptext" || field == "text_column" ||
                     field == "font_only";
  if (!known) {
    Box(named + "Property is not recognized\r\n", MB_OK | MB_ICONSTOP, ".SetResourceValueForField");
    return;
  }
  try {
    // The string is fetched before the part is touched, so an id that cannot be loaded leaves both
    // text and font as they were.
    auto load = [&] {
      CComBSTR text;
      if (!resource_) NotSupported();
      const HRESULT hr = resource_->LoadResString(id, &text);
      if (FAILED(hr)) NotSupported();
      return text.to_utf8();
    };
    if (field == "caption") {
      part.SetCaption(load());
      ApplyFont(part);
    } else if (field == "text") {
      part.SetText(load());
      ApplyFont(part);
    } else if (field == "tooltiptext") {
      part.SetToolTipText(load());
      ApplyFont(part);
    } else if (field == "text_column") {
      part.SetText(load());
    } else {
      ApplyFont(part);
    }
  } catch (const std::exception&) {
    Box(named + "Property is not supported\r\n", MB_OK | MB_ICONSTOP, ".SetResourceValueForField");
  }
}

// Applies the object's own items first, then those of its controls or column headers. An error
// outside SetResourceValueForField, such as an id that is no number, skips everything still to
// come for this object; items already written stay.
void CVlrResourcesAgent::ApplyMarkup(Part& part, const std::string& markup) {
  try {
    const std::string type = part.TypeName();
    std::vector<std::pair<std::string, std::string>> items;
    try {
      items = ParseTagOfObject(markup);
    } catch (const std::exception&) {
      GeneralFailure(".ParseTagOfObject");
      throw;  // no collection: the markup's own failure follows
    }
    // Ids are converted one at a time: in "caption=5;text=x" the caption is set before the second
    // item raises.
    for (const auto& [field, id] : items) SetResourceValueForField(part, field, ToStringId(id));
    if (type.find("frm") != std::string::npos || type.find("form") != std::string::npos) {
      // Each control is localized by its own tag, and its failures are reported on its own
      // account.
      SetResourceValuesForSubordinateObjects(part.Controls());
    } else if (type == "listview") {
      // The count is taken once, as a 16-bit number.
      const long count = part.ColumnCount();
      if (count > 32767) vlr::forms::RaiseError(vb::vbErrOverflow);
      // Column headers are numbered from 1.
      for (long i = 1; i <= count; ++i) {
        std::unique_ptr<Part> header = part.Column(i);
        // A header's tag is a bare id without a field name. A missing or empty tag raises a type
        // mismatch, which skips the remaining headers and the list's font.
        SetResourceValueForField(*header, "text_column", ToStringId(header->Tag().value_or(std::string())));
      }
      // The id is not used for "font_only"; 0 merely fills the parameter.
      SetResourceValueForField(part, "font_only", 0);
    }
  } catch (const std::exception&) {
    GeneralFailure(".SetResourceValuesForObject");
  }
}

void CVlrResourcesAgent::ApplyTag(Part& part) {
  std::optional<std::string> tag;
  try {
    tag = part.Tag();
  } catch (const std::exception&) {
    // An object whose tag cannot be read is treated like one without a tag: no message and no
    // change.
    return;
  }
  if (!tag) return;  // no Tag property: passed over without a word
  // An empty tag comes through here as well: it has no items, yet a form's controls and a list
  // view's headers and font are still handled.
  ApplyMarkup(part, *tag);
}

void CVlrResourcesAgent::SetResourceValuesForObject(Control& object) {
  // The adapter only refers to the object and lives for this one call.
  ControlPart part(object);
  ApplyTag(part);
}

void CVlrResourcesAgent::SetResourceValuesForObject(Form& form) {
  FormPart part(form);
  ApplyTag(part);
}

void CVlrResourcesAgent::SetResourceValuesForObject(QWidget& window) {
  WindowPart part(window);
  ApplyTag(part);
}

void CVlrResourcesAgent::SetResourceValuesWithMarkupString(Control& object, const std::string& markup) {
  ControlPart part(object);
  ApplyMarkup(part, markup);
}

void CVlrResourcesAgent::SetResourceValuesWithMarkupString(Form& form, const std::string& markup) {
  FormPart part(form);
  ApplyMarkup(part, markup);
}

void CVlrResourcesAgent::SetResourceValuesWithMarkupString(QWidget& window, const std::string& markup) {
  WindowPart part(window);
  ApplyMarkup(part, markup);
}

void CVlrResourcesAgent::SetResourceValuesForSubordinateObjects(const std::vector<Control*>& controls) {
  try {
    // Null entries are skipped. Errors within one control are reported further down, so the
    // following controls still get their turn.
    for (Control* c : controls)
      if (c) SetResourceValuesForObject(*c);
  } catch (const std::exception&) {
    GeneralFailure(".SetResourceValuesForSubordinateObjects");
  }
}

void CVlrResourcesAgent::SetResourceValuesForSubordinateObjects(Form& form) {
  std::vector<Control*> controls;
  try {
    // The list is copied out before any control is changed. If it cannot be read, one message is
    // shown and no control is touched.
    controls = FormPart(form).Controls();
  } catch (const std::exception&) {
    GeneralFailure(".SetResourceValuesForSubordinateObjects");
    return;
  }
  SetResourceValuesForSubordinateObjects(controls);
}

void CVlrResourcesAgent::SetResourceValuesForSubordinateObjects(QWidget& window) {
  SetResourceValuesForSubordinateObjects(ControlsInside(&window));
}
