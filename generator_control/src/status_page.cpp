/*
 * Edits two 8-bit enable masks, ESE and SRE, with a check box per bit, and paints the lines that
 * show how the first feeds the second. SelectionChanged reads both masks from the first selected
 * object; ESEClick and SREClick then keep mask, flag and code label in step, and OnApply writes
 * the masks back. A click on the ESE side can switch on bits of the SRE side, though clearing
 * never carries over. m_nPageState lets clicks through only at 3; it is 1 while the page is set up
 * and 2 while properties are read.
 */
#include "status_page.h"

#include "error_handler.h"
#include "gdi.h"

using namespace vlr::genctl;

namespace {

// The index is the bit number, here and in the table below.
constexpr const char16_t* kESETexts[8] = {u"Operation Complete", u"Not Used",        u"Query Error",
                                          u"Device Error",       u"Execution Error", u"Command Error",
                                          u"Not Used",           u"Power ON"};
constexpr const char16_t* kSRETexts[8] = {u"Not Used",      u"Not Used",          u"Error Queue",
                                          u"Questionable Cond", u"Message Available", u"Standard Event",
                                          u"Request Service",   u"Not Used"};

// The text itself decides whether a box is enabled, so rewording "Not Used" in a table would
// enable that box although its bit has no flag.
bool NotUsed(const char16_t* text) { return std::u16string_view(text) == u"Not Used"; }

constexpr const char* kScript = R"(
HKCR
{
  Vlr81470Lib.Vlr81470StatusPP = s 'Vlr81470StatusPP' { CLSID = s '{2301F7A3-F5FC-11D4-8750-080009DD8E18}' }
  NoRemove CLSID
  {
    ForceRemove {2301F7A3-F5FC-11D4-8750-080009DD8E18} = s 'Vlr81470StatusPP'
    {
      ProgID = s 'Vlr81470Lib.Vlr81470StatusPP'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
    }
  }
})";

}  // namespace

CVlr81470StatusPP::CVlr81470StatusPP() : CPropertyPageBase(nullptr, 0, u"Status") {}

CVlr81470StatusPP::~CVlr81470StatusPP() {
  // Both fonts are created in Initialize and belong to the page; either may be null if the dialog
  // was never shown.
  if (font_) DeleteObject(font_);
  if (orFont_) DeleteObject(orFont_);
}

HRESULT CVlr81470StatusPP::UpdateRegistry(BOOL bRegister) {
  return _Module.UpdateRegistryFromScript(kScript, bRegister);
}

bool CVlr81470StatusPP::LoadPageTemplate(VlrDialogTemplate* out) {
  PageTemplate(out, 6600, 3240);
  out->items = {PageItem(ItemKind::Label, lblESE, 120, 360, 3000, 255, u"Label1"),
                PageItem(ItemKind::Label, lblESECode, 120, 2880, 2000, 255, u""),
                PageItem(ItemKind::Label, lblSRE, 3840, 120, 2600, 255, u"Label1"),
                PageItem(ItemKind::Label, lblSRECode, 3840, 2640, 2000, 255, u""),
                PageItem(ItemKind::Label, lblOR0, 2880, 1560, 420, 285, u"OR"),
                PageItem(ItemKind::Label, lblOR1, 5880, 1200, 420, 285, u"OR")};
  // The positions used here, 840 and 600 twips for the first rows and 240 for each further one,
  // are repeated in the drawing constants below. Moving a column means changing both, or the lines
  // miss their boxes.
  for (int i = 0; i < 8; ++i) {
    out->items.push_back(PageItem(ItemKind::CheckBox, static_cast<DWORD>(chkESE0 + i), 120, 840 + 240 * i, 2400, 240,
                                  u"Check1"));
  }
  for (int i = 0; i < 8; ++i) {
    out->items.push_back(PageItem(ItemKind::CheckBox, static_cast<DWORD>(chkSRE0 + i), 3840, 600 + 240 * i, 2000, 240,
                                  u"Check1"));
  }
  return true;
}

void CVlr81470StatusPP::Initialize() {
  m_title = u"Status";
  // A negative height asks for the character height in pixels: 8 points at 96 dpi give -11, and
  // the 12 points of the OR labels give -16. The null tests keep a second WM_INITDIALOG from
  // creating the fonts again.
  if (!font_) font_ = CreateFontA(-MulDiv(8, 96, 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  if (!orFont_) orFont_ = CreateFontA(-MulDiv(12, 96, 72), 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  for (int id : {lblOR0, lblOR1}) SendDlgItemMessageW(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(orFont_), TRUE);
  SetDlgItemTextW(m_hWnd, lblESE, u"Enable Standard Event Register");
  for (int i = 0; i < 8; ++i) {
    SetDlgItemTextW(m_hWnd, chkESE0 + i, kESETexts[i]);
    EnableWindow(GetDlgItem(m_hWnd, chkESE0 + i), NotUsed(kESETexts[i]) ? FALSE : TRUE);
    SendDlgItemMessageW(m_hWnd, chkESE0 + i, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  SetDlgItemTextW(m_hWnd, lblSRE, u"Status Register Enable");
  for (int i = 0; i < 8; ++i) {
    SetDlgItemTextW(m_hWnd, chkSRE0 + i, kSRETexts[i]);
    EnableWindow(GetDlgItem(m_hWnd, chkSRE0 + i), NotUsed(kSRETexts[i]) ? FALSE : TRUE);
    SendDlgItemMessageW(m_hWnd, chkSRE0 + i, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // Holds back click handling while the boxes are filled from the masks held so far.
  m_nPageState = 1;
  RefreshPage();
  m_nPageState = 3;
}

void CVlr81470StatusPP::RefreshPage() {
  ShowESECode();
  ShowSRECode();
  LoadCheckBoxes();
}

void CVlr81470StatusPP::ShowESECode() {
  if (m_hWnd) SetItemText(m_hWnd, lblESECode, "*ESE " + std::to_string(m_lESEValue));
}

void CVlr81470StatusPP::ShowSRECode() {
  if (m_hWnd) SetItemText(m_hWnd, lblSRECode, "*SRE " + std::to_string(m_lSREValue));
}

// Gives null for bits 1 and 6, which have no meaning here; ESEClick then leaves the mask alone.
VARIANT_BOOL* CVlr81470StatusPP::ESEFlag(int bit) {
  switch (bit) {
    case 0: return &m_bESE_OperationComplete;
    case 2: return &m_bESE_QueryError;
    case 3: return &m_bESE_DeviceError;
    case 4: return &m_bESE_ExecutionError;
    case 5: return &m_bESE_CommandError;
    case 7: return &m_bESE_PowerOn;
    default: return nullptr;
  }
}

// Gives null for bits 0, 1 and 7.
VARIANT_BOOL* CVlr81470StatusPP::SREFlag(int bit) {
  switch (bit) {
    case 2: return &m_bSRE_ErrorQueue;
    case 3: return &m_bSRE_QuestionableCond;
    case 4: return &m_bSRE_MessageAvailable;
    case 5: return &m_bSRE_StandardEvent;
    case 6: return &m_bSRE_RequestService;
    default: return nullptr;
  }
}

// The two bit lists name only bits for which ESEFlag and SREFlag return a pointer, which is why
// the result is used without a test; a bit added to a list needs a flag first. An ESE mask of 36
// is 32 + 4 and checks boxes 5 and 2.
void CVlr81470StatusPP::LoadCheckBoxes() {
  // Bits without a box of their own are ignored; boxes of clear bits are left alone.
  for (int bit : {7, 5, 4, 3, 2, 0}) {
    if (!(m_lESEValue & (1 << bit))) continue;
    *ESEFlag(bit) = VARIANT_TRUE;
    if (m_hWnd) CheckDlgButton(m_hWnd, chkESE0 + bit, BST_CHECKED);
  }
  for (int bit : {6, 5, 4, 3, 2}) {
    if (!(m_lSREValue & (1 << bit))) continue;
    *SREFlag(bit) = VARIANT_TRUE;
    if (m_hWnd) CheckDlgButton(m_hWnd, chkSRE0 + bit, BST_CHECKED);
  }
}

void CVlr81470StatusPP::SelectionChanged() {
  if (m_ppUnk.empty()) return;
  // A read that raises leaves the state at 2, where clicks are ignored, so both callers set it
  // back to 3 when they catch.
  m_nPageState = 2;
  CComVariant sre = GetProperty(m_ppUnk[0].get(), u"StatusRegisterEnableValue");
  ThrowIfFailed(sre.ChangeType(VT_I4));
  m_lSREValue = sre.lVal;
  CComVariant ese = GetProperty(m_ppUnk[0].get(), u"EnableStandardEventValue");
  ThrowIfFailed(ese.ChangeType(VT_I4));
  m_lESEValue = ese.lVal;
  LoadCheckBoxes();
  ShowESECode();
  ShowSRECode();
  m_nPageState = 3;
}

HRESULT CVlr81470StatusPP::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  HRESULT hr = CPropertyPageBase::SetObjects(cObjects, ppUnk);
  // Without a window the objects are only kept; WM_INITDIALOG reads them once the controls exist.
  if (FAILED(hr) || !m_hWnd) return hr;
  // No trap of its own: a failure reaches the frame as the event's result.
  try {
    SelectionChanged();
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    m_nPageState = 3;
    return E_FAIL;
  }
  return S_OK;
}

// From two empty masks, checking box 2 makes ESE 4, then switches on SRE bit 5 for 32, which in
// turn switches on bit 6 for 64, so SRE ends at 96. Unchecking box 2 takes ESE back to 0 and
// leaves SRE at 96.
void CVlr81470StatusPP::ESEClick(int i) {
  if (m_nPageState != 3) return;
  SetDirty(TRUE);
  VARIANT_BOOL* flag = ESEFlag(i);
  if (flag) {
    if (IsDlgButtonChecked(m_hWnd, chkESE0 + i) == BST_CHECKED) {
      // The flag still holds the state before the click, so the bit is added only if it was not in
      // the mask; adding it twice would carry into the next bit.
      if (!*flag) m_lESEValue += 1 << i;
      // A standard event reaches the status byte through the Standard Event summary.
      if (IsDlgButtonChecked(m_hWnd, chkSRE0 + 5) != BST_CHECKED) {
        CheckDlgButton(m_hWnd, chkSRE0 + 5, BST_CHECKED);
        // CheckDlgButton sends no BN_CLICKED, so the handler is called directly to bring the mask,
        // flag and label along.
        SREClick(5);
      }
      *flag = VARIANT_TRUE;
    } else {
      if (*flag) m_lESEValue -= 1 << i;
      *flag = VARIANT_FALSE;
    }
  }
  ShowESECode();
}

void CVlr81470StatusPP::SREClick(int i) {
  if (m_nPageState != 3) return;
  SetDirty(TRUE);
  VARIANT_BOOL* flag = SREFlag(i);
  if (flag) {
    if (IsDlgButtonChecked(m_hWnd, chkSRE0 + i) == BST_CHECKED) {
      if (!*flag) m_lSREValue += 1 << i;
      // A summary bit asks for service only through Request Service.
      if (i != 6 && IsDlgButtonChecked(m_hWnd, chkSRE0 + 6) != BST_CHECKED) {
        CheckDlgButton(m_hWnd, chkSRE0 + 6, BST_CHECKED);
        SREClick(6);
      }
      *flag = VARIANT_TRUE;
    } else {
      if (*flag) m_lSREValue -= 1 << i;
      *flag = VARIANT_FALSE;
    }
  }
  ShowSRECode();
}

namespace {

// The page's geometry in pixels (15 twips each), from the controls' twips positions.
constexpr int Px(int twips) { return twips / 15; }
// These repeat the template's twips for the right edge of the ESE boxes and both edges of the SRE
// boxes.
constexpr int kEseRight = Px(120 + 2400);
constexpr int kSreLeft = Px(3840);
constexpr int kSreRight = Px(3840 + 2000);
// The last 120 is half the row height of 240, so bit 5 lies at (840 + 1200 + 120) / 15 = 144
// pixels. For SRE, bit 5 comes out at 128.
constexpr int EseMiddle(int bit) { return Px(840 + 240 * bit + 120); }
constexpr int SreMiddle(int bit) { return Px(600 + 240 * bit + 120); }
// The OR label's rectangle widened by 4 pixels at the sides and 3 above and below, so the outline
// clears the text: left 188, top 101, right 224, bottom 126.
constexpr RECT kOr0{Px(2880) - 4, Px(1560) - 3, Px(2880 + 420) + 4, Px(1560 + 285) + 3};
constexpr RECT kOr1{Px(5880) - 4, Px(1200) - 3, Px(5880 + 420) + 4, Px(1200 + 285) + 3};

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// The IEEE 488.2 summary: the standard events meet in the first OR, whose output is the Standard
// Event bit of the status byte; SRE bits 2 to 5 meet in the second, whose output asks for service.
void DrawSummary(HDC dc) {
  // With the null brush RoundRect draws only its outline and does not fill the area around the
  // label. The old brush goes back in before the caller ends painting.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int or0Middle = (kOr0.top + kOr0.bottom) / 2;
  for (int bit : {0, 2, 3, 4, 5, 7}) Line(dc, kEseRight, EseMiddle(bit), kOr0.left, or0Middle);
  RoundRect(dc, kOr0.left, kOr0.top, kOr0.right, kOr0.bottom, 12, 12);
  // An elbow in three strokes: right to x = 236, which is 20 pixels before the SRE column, from y
  // = 113 down to 128, then right to the Standard Event box.
  Line(dc, kOr0.right, or0Middle, kSreLeft - 20, or0Middle);
  Line(dc, kSreLeft - 20, or0Middle, kSreLeft - 20, SreMiddle(5));
  Line(dc, kSreLeft - 20, SreMiddle(5), kSreLeft, SreMiddle(5));
  const int or1Middle = (kOr1.top + kOr1.bottom) / 2;
  for (int bit = 2; bit <= 5; ++bit) Line(dc, kSreRight, SreMiddle(bit), kOr1.left, or1Middle);
  RoundRect(dc, kOr1.left, kOr1.top, kOr1.right, kOr1.bottom, 12, 12);
  // The output leaves the bottom of the second OR at x = 406, runs down to the Request Service row
  // at y = 144 and back left to that box.
  const int down = (kOr1.left + kOr1.right) / 2;
  Line(dc, down, kOr1.bottom, down, SreMiddle(6));
  Line(dc, down, SreMiddle(6), kSreRight, SreMiddle(6));
  SelectObject(dc, oldBrush);
}

}  // namespace

INT_PTR CVlr81470StatusPP::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint validate the window; without them WM_PAINT would keep coming.
    HDC dc = BeginPaint(m_hWnd, &ps);
    DrawSummary(dc);
    EndPaint(m_hWnd, &ps);
    return TRUE;
  }
  if (msg == WM_INITDIALOG) {
    Initialize();
    // A failed read does not stop the dialog from opening: it shows the masks held so far, and
    // clicks work again.
    try {
      SelectionChanged();
    } catch (...) {
      vlr::genctl::detail::TakeException(std::current_exception());
      m_nPageState = 3;
    }
    return TRUE;
  }
  if (msg != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wparam);
  if (id >= chkESE0 && id < chkESE0 + 8) {
    ESEClick(id - chkESE0);
    return TRUE;
  }
  if (id >= chkSRE0 && id < chkSRE0 + 8) {
    SREClick(id - chkSRE0);
    return TRUE;
  }
  return FALSE;
}

HRESULT CVlr81470StatusPP::OnApply() {
  if (m_ppUnk.empty()) return S_OK;
  try {
    // SRE before ESE, each as a 32-bit integer: the control keeps its byte and masks it.
    PutProperty(m_ppUnk[0].get(), u"StatusRegisterEnableValue", CComVariant(m_lSREValue));
    // If this second write fails, the SRE value is already in the control and the page still
    // reports E_FAIL.
    PutProperty(m_ppUnk[0].get(), u"EnableStandardEventValue", CComVariant(m_lESEValue));
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    return E_FAIL;
  }
  return S_OK;
}
