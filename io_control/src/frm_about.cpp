/*
 * Builds the about box with fixed English captions, then replaces them as the form loads. Each tag
 * set in Design is the string id that LocalizeScreen looks up, so changing a tag changes which
 * text the control receives. RunAboutBox supplies the resource object and shows the box modally;
 * with a null resource, the title and caption come from the module's own title.
 */
#include "frm_about.h"

#include "declares_and_globals.h"
#include "module_version.h"
#include "screens.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

template <class T>
T* Put(QWidget* client, const char* name, const char* caption, const char* tag, int left, int top, int width,
         int height) {
  auto* c = new T(client, name);
  c->SetCaption(caption);
  c->SetTag(tag);
  c->Move(left, top, width, height);
  return c;
}

}  // namespace

void frmAbout::Design(QWidget* client) {
  SetCaption("About MyApp");
  SetTag("154");
  SetBorderStyle(vbFixedDialog);
  Put<Label>(client, "lblTitle", "Application Title", "150", 240, 240, 5400, 480);
  Put<Label>(client, "lblVersion", "Version", "151", 240, 780, 5400, 225);
  auto* description = Put<Label>(client, "lblDescription", "App Description", "152", 240, 1125, 5400, 900);
  description->SetWordWrap(true);
  auto* line = new Line(client, "Line1");
  line->SetX1(120), line->SetY1(2160), line->SetX2(5760), line->SetY2(2160);
  auto* notice = Put<Label>(client, "lblDisclaimer", "Warning: ...", "153", 240, 2280, 4200, 900);
  notice->SetWordWrap(true);
  auto* ok = Put<CommandButton>(client, "cmdOK", "OK", "100", 4560, 2400, 1260, 375);
  // Enter and Esc both press this button, whose handler unloads the form.
  ok->SetDefault(true);
  ok->SetCancel(true);
  ok->Click = [this] { Unload(); };
  Move(0, 0, 6120, 3600);
}

void frmAbout::Form_Load() {
  auto& title = static_cast<Label&>(Controls()("lblTitle"));
  if (!m_resources) {
    SetCaption(std::string("About ") + kModuleTitle);
    title.SetCaption(kModuleTitle);
  } else {
    LocalizeScreen(*this, m_resources, 154);
  }
  // Comes after LocalizeScreen because this label has a tag too (151), and its localized text
  // would otherwise replace the version number.
  static_cast<Label&>(Controls()("lblVersion"))
      .SetCaption(" " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                  std::to_string(kVersionRevision));
}

void RunAboutBox(IVlrResource* resource) {
  auto box = NewForm<frmAbout>();
  // Set before Show, since Form_Load chooses between the two sources of text by it.
  box->m_resources = resource;
  box->Show(vbModal);
}

}  // namespace vlr::ioctl
