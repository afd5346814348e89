/*
 * Builds the modal box around one shared form object that ShowAboutForm reuses until
 * ReleaseAboutForm drops it. Design lays out the controls with English texts, then Form_Load
 * localizes them, appends title and version, and fills the language list. OK hands the chosen
 * language's country code to the application and hides the form. A click on the link or the globe
 * goes through OpenLink, which reads the configured address, and OpenUrl, which checks it before
 * the desktop is asked to open it.
 */
#include "frm_about.h"

#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <thread>

#include "VlrLocale.h"
#include "app_settings.h"
#include "application.h"
#include "codepage.h"
#include "error_handler.h"
#include "frm_main.h"
#include "mod_methods.h"
#include "modal.h"
#include "runtime.h"
#include "trap.h"

using namespace vlr::forms;

namespace {

// The holder is a local static, so it is constructed at the first call. It is returned by
// reference because callers both fill it and reset it.
FormPtr<frmAbout>& Instance() {
  static FormPtr<frmAbout> form;
  return form;
}

// A null BSTR gives an empty string. The length comes from SysStringLen, not from a terminator, so
// embedded nulls are kept.
std::string Utf8(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }

// A web address the link may open: http or https with a host, nothing that a browser or a shell
// could take for more than one address.
bool IsWebAddress(const std::string& text) {
  if (text.empty() || text.find_first_of(" \t\r\n\v\f") != std::string::npos) return false;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

// Takes a ShellExecute result of 32 or less, the range that means failure. A value without a case,
// such as 0, is shown as "ShellExecute failed, rc = 0".
std::string ShellFailure(long rc) {
  switch (rc) {
    case 2: return "ShellExecute failed, File Not Found";
    case 3: return "ShellExecute failed, Path Not Found";
    case 5: return "ShellExecute failed, Access Denied";
    case 8: return "ShellExecute failed, Out of Memory";
    case 11: return "ShellExecute failed, Bad Format";
    case 26: return "ShellExecute failed, Share Error";
    case 27: return "ShellExecute failed, Association Incomplete";
    case 28: return "ShellExecute failed, Timeout";
    case 29: return "ShellExecute failed, Fail";
    case 30: return "ShellExecute failed, Busy";
    case 31: return "ShellExecute failed, No Association";
    case 32: return "ShellExecute failed, Not Found";
  }
  return "ShellExecute failed, rc = " + std::to_string(rc);
}

// The maker's name as a logo, and a globe beside the link: our own drawings.
QImage LogoPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(0, 0, 0xC0));
  QFont font("Liberation Sans");
  // Font and spacing scale with the box: a height of 41 pixels gives 27 pixel letters spaced by
  // about 6.8.
  font.setPixelSize(height * 2 / 3);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, height / 6.0);
  p.setFont(font);
  p.drawText(image.rect(), Qt::AlignCenter, "VELORIN");
  return image;
}

QImage GlobePicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset keeps the 1.5 wide outline inside the image. For size 32 the circle is 29 across,
  // and the inner ellipse, narrowed by 8 on both sides, is 13 wide.
  const QRectF r(1.5, 1.5, size - 3, size - 3);
  p.setBrush(QColor(0x40, 0x90, 0xE0));
  p.setPen(QPen(QColor(0, 0x40, 0x90), 1.5));
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(r.adjusted(size / 4.0, 0, -size / 4.0, 0));
  p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
  p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
  return image;
}

void ShowPicture(QWidget* box, const QImage& image) {
  auto* label = new QLabel(box);
  label->setPixmap(QPixmap::fromImage(image));
  label->setGeometry(0, 0, image.width(), image.height());
  // The label covers the picture box, so it must let the mouse through; otherwise the globe's
  // Click would not fire.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// OLE colours are stored as 0x00BBGGRR: 0x00C00000 is a dark blue, 0x000000FF is red and
// 0x00FF0000 is a bright blue.
constexpr OLE_COLOR kLinkBlue = 0x00C00000, kLinkRed = 0x000000FF, kLinkVisited = 0x00FF0000;

}  // namespace

frmAbout& AboutForm() {
  if (!Instance()) Instance() = NewForm<frmAbout>();
  return *Instance();
}

// The main window becomes the owner only if it has already been made; asking for it here must not
// create it. Otherwise the box is shown without an owner.
void ShowAboutForm() {
  CApplication* app = TheApplication();
  Form* owner = app && app->MainFormMade() ? &app->TheMainForm() : nullptr;
  AboutForm().Show(vbModal, owner);
}

// Unloads the form before dropping the pointer. It does nothing when no form exists, and a later
// AboutForm call makes a new one.
void ReleaseAboutForm() {
  if (Instance()) {
    Instance()->Unload();
    Instance().reset();
  }
}

void frmAbout::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  SetTag("1049");
  SetCaption("About");
  Move(0, 0, 6000, 4290);

  auto* picVelorin = new PictureBox(client, "picVelorin");
  picVelorin->Move(120, 120, 5655, 615);
  // The logo is drawn to the box's pixel size, so this has to follow the Move that sets it.
  ShowPicture(picVelorin, LogoPicture(picVelorin->width(), picVelorin->height()));

  AboutTab_ = new TabbedDialog(client, "AboutTab");
  AboutTab_->SetTabs(2);
  AboutTab_->SetTag("1049");
  AboutTab_->SetTabCaption(0, "About");
  AboutTab_->SetTabCaption(1, "Select Language");
  AboutTab_->Move(120, 840, 5655, 2715);
  QWidget* about = AboutTab_->Page(0);
  QWidget* language = AboutTab_->Page(1);

  // Makes a centred label on the first tab and returns it, so that the version label can be kept
  // for AddTitleAndVersion.
  auto centred = [&](const char* name, const char* tag, const char* caption, long top, bool bold) {
    auto* l = new Label(about, name);
    l->SetTag(tag);
    l->SetCaption(caption);
    l->SetFontName("Arial");
    l->SetFontSize(8.25);
    l->SetFontBold(bold);
    l->SetAlignment(vbCenter);
    l->SetBackStyle(vbTransparent);
    l->Move(120, top, 5295, 255);
    return l;
  };
  centred("lblTitle", "1054", "Velorin Ferrowave Application for Waveform Generators", 180, true);
  centred("lblWarning", "1052", "This program is protected by copyright law.", 540, false);
  lblVersion_ = centred("lblVersion", "1053", "Version:", 900, false);
  lblHyperLink_ = new Label(about, "lblHyperLink");
  lblHyperLink_->SetTag("1055");
  lblHyperLink_->SetCaption(kMakerWebAddress);
  lblHyperLink_->SetFontName("Arial");
  lblHyperLink_->SetFontSize(9.75);
  lblHyperLink_->SetFontBold(true);
  lblHyperLink_->SetForeColor(kLinkBlue);
  lblHyperLink_->SetAlignment(vbCenter);
  lblHyperLink_->SetBackStyle(vbTransparent);
  lblHyperLink_->Move(120, 1380, 5295, 315);
  lblHyperLink_->setCursor(Qt::PointingHandCursor);
  lblHyperLink_->Click = [this] { OpenLink(); };
  auto* picGlobe = new PictureBox(about, "picGlobe");
  picGlobe->Move(2580, 1740, 480, 480);
  picGlobe->setCursor(Qt::PointingHandCursor);
  ShowPicture(picGlobe, GlobePicture(picGlobe->width()));
  picGlobe->Click = [this] { OpenLink(); };

  lblLanguage_ = new Label(language, "lblLanguage");
  lblLanguage_->SetTag("1050");
  lblLanguage_->SetCaption("Select Language");
  lblLanguage_->Move(240, 360, 5055, 255);
  lblLanguage_->SetBackStyle(vbTransparent);
  cboLanguages_ = new ComboBox(language, "cboLanguages");
  cboLanguages_->Move(240, 720, 3255, 315);

  auto* cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetTag("1048");
  cmdOK->SetCaption("&OK");
  cmdOK->SetDefault(true);
  cmdOK->Move(4560, 3660, 1215, 375);
  cmdOK->Click = [this] {
    shell::Trap("OK_Click()", kDetails, shell::kNoMessage, [&] {
      CApplication* app = TheApplication();
      const int index = cboLanguages_->ListIndex();
      // A hidden list means a single language, and index -1 means nothing is selected; in both
      // cases the language stays as it is.
      if (app && cboLanguages_->Visible() && index >= 0) {
        CComPtr<IVlrResourceCollection> locales = GetLocales();
        CComPtr<IVlrResource> chosen;
        if (locales) shell::Check(locales->get_Item(CComVariant(static_cast<LONG>(index)), &chosen));
        LONG code = 0;
        if (chosen) shell::Check(chosen->get_CountryCode(&code));
        // A code of 0 means that none was obtained, so the application's setting is left alone.
        if (code) shell::Check(app->put_CountryCode(&code));
      }
    });
    // Stands outside the trap, so the box closes even when the language change fails. Hiding keeps
    // the form loaded for the next showing.
    Hide();
  };
}

// Localizing has to come first, because AddTitleAndVersion appends to whatever captions are then
// in place.
void frmAbout::Form_Load() {
  shell::Quietly([&] { LocalizeForm(*this); });
  AddTitleAndVersion();
  AboutTab_->SetTab(0);
  shell::Quietly([&] {
    cboLanguages_->Clear();
    CComPtr<IVlrResourceCollection> locales = GetLocales();
    CComPtr<IVlrResource> current = GetCurrentResource();
    LONG currentCode = 0;
    if (current) current->get_CountryCode(&currentCode);
    LONG count = 0;
    if (locales) locales->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVlrResource> r;
      if (FAILED(locales->get_Item(CComVariant(i), &r)) || !r) continue;
      CComBSTR name;
      LONG code = 0;
      r->get_Language(&name);
      r->get_CountryCode(&code);
      cboLanguages_->AddItem(Utf8(name));
      // NewIndex is the position of the entry just added, so the language in use is preselected.
      if (code == currentCode) cboLanguages_->SetListIndex(cboLanguages_->NewIndex());
    }
    // With exactly one language there is nothing to choose, so the list gives way to a plain
    // statement.
    if (cboLanguages_->ListCount() == 1) {
      cboLanguages_->SetVisible(false);
      lblLanguage_->SetCaption("English Only Version");
    }
  });
}

// Each call appends again, so it belongs once after localizing. Version 1, 0, 0 turns "Version:"
// into "Version: 1.0.0". The two parts are guarded separately, so a failure in the caption does
// not cost the version.
void frmAbout::AddTitleAndVersion() {
  shell::Quietly([&] { SetCaption(Caption() + " " + App().Title); });
  shell::Quietly([&] {
    lblVersion_->SetCaption(lblVersion_->Caption() + " " + std::to_string(App().Major) + "." +
                            std::to_string(App().Minor) + "." + std::to_string(App().Revision));
  });
}

void frmAbout::OpenLink() {
  // The link label is null until the form has been designed, and this method is public, so it may
  // be called before the box was ever shown.
  if (!Loaded()) Load();
  std::string link = kMakerWebAddress;
  shell::Quietly([&] {
    // If reading the setting fails, link keeps the built-in address assigned above.
    link = to_utf8(GetSetting(u"Velorin", u"Hyperlinks", u"Ferrowave", from_utf8(kMakerWebAddress)));
  });
  // The repaint shows the red at once; a queued paint would wait until OpenUrl returns, when the
  // colour has already changed again.
  shell::Quietly([&] { lblHyperLink_->SetForeColor(kLinkRed); lblHyperLink_->repaint(); });
  shell::Quietly([&] { OpenUrl(link); });
  shell::Quietly([&] { lblHyperLink_->SetForeColor(kLinkVisited); });
}

void frmAbout::OpenUrl(const std::string& address) {
  // Whoever can write the settings store chooses this text: only a web address is opened, by the
  // desktop's opener, with nothing appended to it.
  long rc = SE_ERR_NOASSOC;
  // A refused address leaves rc at SE_ERR_NOASSOC, so the user gets the "No Association" message
  // and nothing is launched.
  if (IsWebAddress(address))
    rc = static_cast<long>(reinterpret_cast<intptr_t>(ShellExecuteA(hWnd(), "open", address.c_str(), nullptr, nullptr, 0)));
  if (rc <= 32) MessageBoxA(hWnd(), ShellFailure(rc).c_str(), nullptr, MB_OK);
  // Blocks the calling thread, which holds the link red for at least a tenth of a second before
  // OpenLink sets the visited colour.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
