/*
 * Combines the selected part of the active waveform with a second one by adding, subtracting or
 * multiplying, and previews the outcome before anything is changed. The dialog has two states:
 * setup, where the operand is chosen from the clipboard or a list of standard waveforms, and math,
 * where the operation and its options can be varied. The original view shows the active document
 * itself, while the result view shows a clone, and DoMath writes only to that clone. OK copies the
 * selected range from the clone into the active document; Cancel and Redo drop the operand and
 * leave the document as it was.
 */
#include "frm_math.h"

#include "codepage.h"
#include "frm_add_waveform.h"
#include "insert_segment.h"
#include "mod_methods.h"
#include "runtime.h"
#include "trap.h"
#include "view_calls.h"

using namespace vlr::forms;
using vlr::math::Check;
using vlr::math::Trap;

namespace {

constexpr const char* kViewProgID = "VlrWaveformEditor.VlrWaveViewCtl";
// Release removes the two temporary documents from the list by these names, so creating and
// removing must use the same constants.
constexpr const char16_t* kOperandName = u"MathOperand";
constexpr const char16_t* kResultName = u"MathResult";
// The operations by their position in the list. The layer has no image combo: each item
// shows its operation's sign in place of its picture.
constexpr const char* kOperationSigns[] = {"+", "-", "x"};

// Returns null when the view has no document, which DoMath and AttachResult use as a test. The
// variant keeps its own reference, and QueryInterface adds the one that the caller receives.
CComPtr<IVlrWaveData> DocumentOf(IDispatch* view) {
  CComVariant v = vlr::math::GetProperty(view, u"Document");
  CComPtr<IVlrWaveData> doc;
  if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
    v.punkVal->QueryInterface(IID_IVlrWaveData, reinterpret_cast<void**>(&doc));
  return doc;
}

CComPtr<IVlrWaveDataList> ListOf(MathHost& host) {
  CComPtr<IVlrWaveformManager> manager = host.GetWaveformManager();
  // Error 91 is Visual Basic's error for an object that is not set. Raising it here means that
  // callers can use the returned list without testing it.
  if (!manager) RaiseError(91);
  CComPtr<IVlrWaveDataList> list;
  Check(manager->get_WaveDataList(&list));
  if (!list) RaiseError(91);
  return list;
}

// The equal sign between operand and result: two bars on the dialog's face, the size of the
// image control (360 twips).
CComPtr<IPicture> EqualSignPicture() {
  // 360 twips are 24 pixels at 15 twips to the pixel, the usual 96 dpi.
  constexpr int kSize = 24;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made compatible with the screen, not with dc: a new memory DC holds a monochrome bitmap, and a
  // bitmap matched to it would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kSize, kSize);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, kSize, kSize};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // This brush is created here and must be deleted; the one from GetSysColorBrush belongs to the
  // system and must not be.
  HBRUSH ink = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
  // FillRect leaves out the right and bottom edges, so each bar is 16 pixels wide and 3 high, with
  // 4 pixels between them.
  for (const RECT& bar : {RECT{4, 7, 20, 10}, RECT{4, 14, 20, 17}}) FillRect(dc, &bar, ink);
  DeleteObject(ink);
  // The bitmap has to be out of the DC before the DC is deleted and the picture takes it over.
  SelectObject(dc, old);
  DeleteDC(dc);
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = bitmap;
  CComPtr<IPicture> picture;
  // TRUE makes the picture the owner of the bitmap, which it deletes when released. Only when
  // creation fails does the bitmap still have to be deleted here.
  if (FAILED(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture))))
    DeleteObject(bitmap);
  return picture;
}

// Drops an ErrorRaised and clears the error state, so that later code does not see it; other
// exceptions pass through. The rest of a failing body is skipped, so steps that must not depend on
// each other need a call each.
template <class Body>
void Quietly(Body&& body) {
  try {
    body();
  } catch (const ErrorRaised&) {
    Err().Clear();
  }
}

}  // namespace

frmMath::frmMath(MathHost& host) : Form("frmMath", Style::Dialog), host_(host) {}

void frmMath::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  SetKeyPreview(true);
  SetTag("1035");
  SetCaption("Waveform Math");
  Move(0, 0, 11400, 5400);

  lblSelectedPoints_ = new Label(client, "lblSelectedPoints");
  lblSelectedPoints_->SetTag("1040");
  lblSelectedPoints_->SetCaption("Selected Points ");
  lblSelectedPoints_->Move(120, 120, 3300, 255);
  wvfOriginal_ = new AxControl(client, "wvfOriginal");
  wvfOriginal_->Move(120, 420, 3300, 2400);
  cboMathOperation_ = new ComboBox(client, "cboMathOperation", vbComboDropDownList);
  cboMathOperation_->Move(3540, 1400, 600, 330);
  cboMathOperation_->Click = [this] { DoMath(); };
  cboMathOperation_->KeyPress = [](int& KeyAscii) { KeyAscii = 0; };
  lblOperandPoints_ = new Label(client, "lblOperandPoints");
  lblOperandPoints_->SetTag("1041");
  lblOperandPoints_->SetCaption("Segment Points ");
  lblOperandPoints_->Move(4260, 120, 3300, 255);
  wvfOperand_ = new AxControl(client, "wvfOperand");
  wvfOperand_->Move(4260, 420, 3300, 2400);
  fraOperand_ = new Frame(client, "fraOperand");
  fraOperand_->SetTag("1132");
  fraOperand_->SetCaption("Select Segment");
  // The same rectangle as the operand view: the frame shows in setup and the view in math mode,
  // never both by design of the two mode methods.
  fraOperand_->Move(4260, 420, 3300, 2400);
  cmdClipboard_ = new CommandButton(fraOperand_, "cmdClipboard");
  cmdClipboard_->SetTag("1036");
  cmdClipboard_->SetCaption("Clipboard");
  cmdClipboard_->Move(240, 480, 2800, 375);
  cmdClipboard_->Click = [this] { cmdClipboard_Click(); };
  cboSegments_ = new ComboBox(fraOperand_, "cboSegments", vbComboDropDownList);
  cboSegments_->Move(240, 1200, 2800, 330);
  cboSegments_->Click = [this] { cboSegments_Click(); };
  cboSegments_->KeyPress = [](int& KeyAscii) { KeyAscii = 0; };
  imgEqualSign_ = new Image(client, "imgEqualSign");
  imgEqualSign_->Move(7680, 1400, 360, 360);
  imgEqualSign_->SetPicture(EqualSignPicture());
  auto* lblResultant = new Label(client, "lblResultant");
  lblResultant->SetTag("1037");
  lblResultant->SetCaption("Resulting Waveform");
  lblResultant->Move(8100, 120, 3100, 255);
  wvfResult_ = new AxControl(client, "wvfResult");
  wvfResult_->Move(8100, 420, 3100, 2400);

  chkScaleToFit_ = new CheckBox(client, "chkScaleToFit");
  chkScaleToFit_->SetTag("1039");
  chkScaleToFit_->SetCaption("Scale To Fit");
  // Ticked before Click is attached, so building the form does not start a calculation.
  chkScaleToFit_->SetValue(1);
  chkScaleToFit_->Move(120, 3000, 2400, 315);
  chkScaleToFit_->Click = [this] { chkScaleToFit_Click(); };
  chkMatchLength_ = new CheckBox(client, "chkMatchLength");
  chkMatchLength_->SetTag("1038");
  chkMatchLength_->SetCaption("Match Length");
  chkMatchLength_->SetValue(1);
  chkMatchLength_->SetVisible(false);
  chkMatchLength_->Move(2640, 3000, 2400, 315);
  chkMatchLength_->Click = [this] { chkMatchLength_Click(); };

  cmdOK_ = new CommandButton(client, "cmdOK");
  cmdOK_->SetTag("1048");
  cmdOK_->SetCaption("&OK");
  cmdOK_->SetDefault(true);
  cmdOK_->Move(4680, 4680, 1455, 375);
  cmdOK_->Click = [this] { cmdOK_Click(); };
  auto* cmdCancel = new CommandButton(client, "cmdCancel");
  cmdCancel->SetTag("1047");
  cmdCancel->SetCaption("&Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->Move(6240, 4680, 1455, 375);
  // The active document needs no restoring, since until OK only the clone has been written to.
  cmdCancel->Click = [this] {
    Release();
    Hide();
  };
  cmdRedo_ = new CommandButton(client, "cmdRedo");
  cmdRedo_->SetTag("1031");
  cmdRedo_->SetCaption("Redo");
  cmdRedo_->Move(7800, 4680, 1455, 375);
  cmdRedo_->Click = [this] { cmdRedo_Click(); };
  auto* cmdHelp = new CommandButton(client, "cmdHelp");
  cmdHelp->SetTag("1032");
  cmdHelp->SetCaption("Help");
  cmdHelp->Move(9360, 4680, 1455, 375);
  cmdHelp->Click = [this] { host_.ContentItem(kMathHelpContext); };
}

void frmMath::Form_Load() {
  // Failures while loading leave the parts that did load usable.
  Quietly([this] { host_.LocalizeForm(*this); });
  // The dialog sets each view's display points itself.
  for (AxControl* view : {wvfOriginal_, wvfOperand_, wvfResult_})
    Quietly([&] {
      Check(view->Create(kViewProgID));
      vlr::math::PutProperty(View(view), u"DisplayWidthEqualsDocWidth", CComVariant(false));
    });
  Quietly([this] {
    for (const char* sign : kOperationSigns) cboMathOperation_->AddItem(sign);
    // The list counts from 0 and operation_ from 1. Should the choice run Click, DoMath finds no
    // operand and returns.
    cboMathOperation_->SetListIndex(operation_ - 1);
  });
  Quietly([this] {
    // Filled only while empty, so that entries are not added twice.
    if (cboSegments_->ListCount() == 0) {
      // This entry must come first: index 0 stands for no choice in cboSegments_Click and
      // GotoSetupMode, and the real waveforms start at 1.
      cboSegments_->AddItem(host_.LoadResString(1188));
      std::vector<std::string> names;
      host_.InsertSegment().BuiltInWaveforms(names, wfCommon);
      for (const std::string& n : names) cboSegments_->AddItem(n);
      cboSegments_->SetListIndex(0);
    }
  });
  GotoSetupMode();
}

void frmMath::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && (Shift & vbShiftMask) == 0) {
    KeyCode = 0;
    host_.ContentItem(kMathHelpContext);
  }
}

// Raises through Check when the control has no object to give, so it has to be called inside Trap
// or Quietly.
CComPtr<IDispatch> frmMath::View(AxControl* control) {
  CComPtr<IDispatch> view;
  Check(control->Object(&view));
  return view;
}

// op counts from 1 in the order of the list: 1 is plus, 2 minus and 3 times. The form is loaded
// first because the views and lists used below are filled in Form_Load.
void frmMath::MathOperation(SHORT op) {
  Use();
  Load();
  Trap(host_, "MathDialog:MathOperation", [&] {
    operation_ = op;
    cboMathOperation_->SetListIndex(op - 1);
    MathDocument* active = host_.ActiveDocument();
    if (!active) RaiseError(91);
    CComPtr<IDispatch> activeView = active->WaveView();
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(activeView);
    CComPtr<IDispatch> original = View(wvfOriginal_);
    // The view receives the active document by reference, not a copy, so nothing in this dialog
    // may write through it.
    vlr::math::PutRefProperty(original, u"Document", doc);
    LONG points = 0;
    Check(doc->get_DataPoints(&points));
    vlr::math::PutProperty(original, u"DisplayNumPoints", CComVariant(points));
    const LONG left = vlr::math::SelectionLeft(activeView);
    const LONG right = vlr::math::SelectionRight(activeView);
    vlr::math::SetSelection(original, left, right);
    // Both ends belong to the selection: 100 to 199 makes 100 points.
    selectedPoints_ = right - left + 1;
  });
  GotoSetupMode();
}

// Entered after loading, at the start of each operation and on Redo. OK and Redo stay disabled
// until an operand has been chosen.
void frmMath::GotoSetupMode() {
  Trap(host_, "MathDialog:GotoSetupMode", [&] {
    wvfOperand_->SetVisible(false);
    chkScaleToFit_->SetVisible(false);
    chkMatchLength_->SetVisible(false);
    lblOperandPoints_->SetVisible(false);
    // Text 1040 ends in a blank of its own.
    lblSelectedPoints_->SetCaption(host_.LoadResString(1040) + std::to_string(selectedPoints_));
    lblSelectedPoints_->SetVisible(true);
    imgEqualSign_->SetVisible(true);
    cboMathOperation_->SetVisible(true);
    fraOperand_->SetVisible(true);
    cmdClipboard_->SetVisible(true);
    cboSegments_->SetVisible(true);
    if (cboSegments_->ListCount() > 0 && cboSegments_->ListIndex() != 0) {
      QSignalBlocker quiet(cboSegments_);  // back on "None" without choosing it
      cboSegments_->SetListIndex(0);
    }
    cmdClipboard_->SetEnabled(!host_.IsClipboardEmpty());
    cmdOK_->SetEnabled(false);
    cmdRedo_->SetEnabled(false);
  });
}

// The caller must have set operandPoints_ and given the operand view its document, and has to call
// DoMath afterwards to fill the result.
void frmMath::GotoMathMode() {
  Trap(host_, "MathDialog:GotoMathMode", [&] {
    wvfOperand_->SetVisible(true);
    vlr::math::PutProperty(View(wvfOperand_), u"GridEnabled", CComVariant(false));
    imgEqualSign_->SetVisible(true);
    cboMathOperation_->SetVisible(true);
    cmdOK_->SetEnabled(true);
    cmdRedo_->SetEnabled(true);
    // Both options come back on each time: checking an unchecked box runs its Click.
    if (chkScaleToFit_->Value() != 1) chkScaleToFit_->SetValue(1);
    // Set directly as well, because Click does not run when the box was already ticked.
    amplitudeFit_ = dtMathOpAmplitudeFit;
    chkScaleToFit_->SetVisible(true);
    if (chkMatchLength_->Value() != 1) chkMatchLength_->SetValue(1);
    lengthMatch_ = dtMathOpLengthMatch;
    // The option matters only when the lengths differ, as with 100 selected points and 250 on the
    // clipboard. A standard waveform is made to the selection's length, so the box stays hidden.
    chkMatchLength_->SetVisible(selectedPoints_ != operandPoints_);
    lblSelectedPoints_->SetCaption(host_.LoadResString(1040) + std::to_string(selectedPoints_));
    lblSelectedPoints_->SetVisible(true);
    // Match Length has just been switched on, so the operand counts with the selection's length
    // here; chkMatchLength_Click shows its own length once the option is off.
    lblOperandPoints_->SetCaption(host_.LoadResString(1041) + " " + std::to_string(selectedPoints_));
    lblOperandPoints_->SetVisible(true);
    fraOperand_->SetVisible(false);
    cmdClipboard_->SetVisible(false);
    cboSegments_->SetVisible(false);
    // Comes last because ticking the boxes may already have run DoMath on the previous result; the
    // fresh clone replaces that one.
    AttachResult();
  });
}

// Gives the result view a new clone of the whole original, with the same width and selection. This
// also undoes earlier results, which is how Redo gets back to unchanged data.
void frmMath::AttachResult() {
  CComPtr<IDispatch> result = View(wvfResult_);
  if (DocumentOf(result)) {
    vlr::math::SetSelection(result, 0, 0);
    vlr::math::PutRefProperty(result, u"Document", nullptr);
  }
  CComPtr<IDispatch> original = View(wvfOriginal_);
  CComPtr<IVlrWaveData> source = vlr::math::ViewDocument(original);
  CComPtr<IVlrWaveData> copy;
  Check(source->Clone(CComBSTR(kResultName), &copy));
  vlr::math::PutRefProperty(result, u"Document", copy);
  vlr::math::PutProperty(result, u"DisplayNumPoints", vlr::math::GetProperty(original, u"DisplayNumPoints"));
  // cmdOK_Click takes the range to copy from this view's selection, so it has to equal the
  // original's.
  vlr::math::SetSelection(result, vlr::math::SelectionLeft(original), vlr::math::SelectionRight(original));
}

void frmMath::cmdClipboard_Click() {
  Trap(host_, "Math:GetClipboardWaveform", [&] {
    CComPtr<IVlrWaveformManager> manager = host_.GetWaveformManager();
    if (!manager) RaiseError(91);
    CComPtr<IVlrWaveData> clip;
    Check(manager->get_ClipboardWaveData(&clip));
    if (!clip) RaiseError(91);
    // The operand keeps its own length here, whatever the selection; GotoMathMode compares the
    // two.
    Check(clip->get_DataPoints(&operandPoints_));
    CComPtr<IDispatch> operand = View(wvfOperand_);
    vlr::math::PutRefProperty(operand, u"Document", clip);
    vlr::math::PutProperty(operand, u"DisplayNumPoints", CComVariant(operandPoints_));
  });
  GotoMathMode();
  DoMath();
}

void frmMath::cboSegments_Click() {
  if (cboSegments_->ListIndex() <= 0) return;  // "None"
  bool confirmed = false;
  Trap(host_, "MathDialog:GetStandardWaveform", [&] {
    CComPtr<IVlrWaveData> operandDoc;
    Check(ListOf(host_)->NewWaveData(CComBSTR(kOperandName), VARIANT_FALSE, &operandDoc));
    CComPtr<IDispatch> operand = View(wvfOperand_);
    vlr::math::PutRefProperty(operand, u"Document", operandDoc);
    // A full-length operand: as many points as the selection.
    operandPoints_ = selectedPoints_;
    vlr::math::PutProperty(operand, u"DisplayNumPoints", CComVariant(operandPoints_));
    // The new document gets its content only from this call. If an earlier step raises an error,
    // confirmed stays false and the choice is undone like a cancelled one.
    confirmed = PutSegment(cboSegments_->Text(), operandDoc);
  });
  if (confirmed) {
    GotoMathMode();
    DoMath();
  } else {
    cmdRedo_Click();
  }
}

// Asks for the segment's settings in a modal dialog and puts the segment into operand. True means
// that it was added; a cancelled dialog or a trapped error gives false.
bool frmMath::PutSegment(const std::string& name, IVlrWaveData* operand) {
  bool put = false;
  Trap(host_, "MathDialog:PutSegment", [&] {
    frmAddWaveform& dialog = host_.InsertSegment().SegmentDialog();
    std::string kind = name;
    LONG points = operandPoints_;
    bool fullLength = true, current = false;
    dialog.SetWaveformName(kind, points, fullLength, current);
    dialog.Show(vbModal, host_.MainForm());
    // Brings this dialog back to the front; a failure here must not lose the segment.
    Quietly([this] { Window()->activateWindow(); });
    // Leaves only the lambda, with put still false.
    if (dialog.ExitStatus() != 1) return;
    CComPtr<IVlrInsertableSegment> segment = dialog.GetSegment();
    if (!segment) RaiseError(91);
    CComPtr<IVlrSegments> segments;
    Check(operand->get_Segments(&segments));
    Check(segments->Add(1, segment));
    put = true;
  });
  return put;
}

// Reads the untouched original on every call, so changing the operation or an option starts afresh
// and results never build up on each other.
void frmMath::DoMath() {
  if (!Loaded()) return;
  Trap(host_, "MathDialog:DoMath", [&] {
    CComPtr<IDispatch> operandView = View(wvfOperand_);
    CComPtr<IVlrWaveData> operand = DocumentOf(operandView);
    // Normal in setup mode, where the operation can be changed before there is an operand.
    if (!operand) return;
    SHORT op = static_cast<SHORT>(cboMathOperation_->ListIndex() + 1);
    CComPtr<IDispatch> original = View(wvfOriginal_);
    CComPtr<IVlrWaveData> source = vlr::math::ViewDocument(original);
    const LONG left = vlr::math::SelectionLeft(original);
    const LONG right = vlr::math::SelectionRight(original);
    CComVariant operand1, operand2;
    // The end of the range is exclusive: a selection from 100 to 199 is read as 100 to 200, which
    // gives n = 100. Replace below uses the same bounds.
    Check(source->get_PointsInRange(left, right + 1, &operand1));
    const LONG n = right - left + 1;
    LONG operandCount = 0;
    Check(operand->get_DataPoints(&operandCount));
    // Without Match Length a longer operand is cut to the selection; a shorter one combines
    // with the selection's first points, the rest passing unchanged.
    if (operandCount > n && lengthMatch_ == 0)
      Check(operand->get_PointsInRange(0, n, &operand2));
    else
      Check(operand->get_Points(&operand2));
    // Each field holds either 0 or its own flag, so the sum carries both options.
    LONG options = amplitudeFit_ + lengthMatch_;
    VARIANT_BOOL overflow = VARIANT_FALSE;
    CComVariant result = DoBinaryMath(host_, op, operand1, operand2, options, overflow);
    CComPtr<IVlrWaveData> shown = DocumentOf(View(wvfResult_));
    if (shown) Check(shown->Replace(left, right + 1, result));
  });
}

void frmMath::chkScaleToFit_Click() {
  Trap(host_, "MathDialog:ScaleToFit_Click", [&] {
    amplitudeFit_ = chkScaleToFit_->Value() == 1 ? dtMathOpAmplitudeFit : 0;
    DoMath();
  });
}

void frmMath::chkMatchLength_Click() {
  Trap(host_, "MathDialog:MatchLength_Click", [&] {
    const bool on = chkMatchLength_->Value() == 1;
    lengthMatch_ = on ? dtMathOpLengthMatch : 0;
    // Text 1041 ends in a blank: two stand before the count.
    lblOperandPoints_->SetCaption(host_.LoadResString(1041) + " " + std::to_string(on ? selectedPoints_ : operandPoints_));
    DoMath();
  });
}

// Copies the finished points out of the clone, so what was previewed is what gets written. Points
// outside the selection are not touched.
void frmMath::cmdOK_Click() {
  Trap(host_, "MathDialog:ReplaceSegment", [&] {
    CComPtr<IDispatch> result = View(wvfResult_);
    CComPtr<IVlrWaveData> shown = vlr::math::ViewDocument(result);
    const LONG a = vlr::math::SelectionLeft(result);
    const LONG b = vlr::math::SelectionRight(result);
    CComVariant points;
    Check(shown->get_PointsInRange(a, b + 1, &points));
    MathDocument* active = host_.ActiveDocument();
    if (!active) RaiseError(91);
    Check(vlr::math::ViewDocument(active->WaveView())->Replace(a, b + 1, points));
  });
  // Must follow the copy, as it detaches the result document. It also runs after a trapped error,
  // so the dialog closes either way.
  Release();
  Hide();
}

// Each step stands alone because some have nothing to work on: a clipboard operand, for example,
// was not created under the operand's name, and a failed removal must not keep the views from
// letting go of their documents.
void frmMath::Release() {
  Quietly([this] {
    CComVariant name(kOperandName);
    Check(ListOf(host_)->Remove(&name));
  });
  Quietly([this] { vlr::math::PutRefProperty(View(wvfOperand_), u"Document", nullptr); });
  Quietly([this] {
    CComVariant name(kResultName);
    Check(ListOf(host_)->Remove(&name));
  });
  Quietly([this] { vlr::math::SetSelection(View(wvfResult_), 0, 0); });
  Quietly([this] { vlr::math::PutRefProperty(View(wvfResult_), u"Document", nullptr); });
}

void frmMath::cmdRedo_Click() {
  // With the operand detached, DoMath does nothing until a new one is chosen.
  Quietly([this] { vlr::math::PutRefProperty(View(wvfOperand_), u"Document", nullptr); });
  Quietly([this] { AttachResult(); });
  GotoSetupMode();
}
