/*
 * Runs a modal dialog that edits the parameters of one waveform segment and shows it live in an
 * embedded wave view. A preview document holds that segment: choosing a kind rebuilds it from the
 * fields, and each later change of a field is written straight to it by RowChanged. Filling flows
 * the other way too, as SwitchRow reads the segment back into the fields of the rows its kind
 * uses. Limits are mostly enforced only when a field is left or OK is pressed. The caller first
 * hands over the points and the kind, and exitStatus_ then tells how the dialog ended.
 */
#include "frm_add_waveform.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

#include "codepage.h"
#include "insert_segment.h"
#include "number_settings.h"
#include "runtime.h"
#include "trap.h"
#include "vb_conv.h"
#include "view_calls.h"

using namespace vlr::forms;
using vlr::math::Check;

namespace {

// The lower limit holds on leaving the field and on spinning, not while typing, since 2000 has to
// be typed by way of 2.
constexpr LONG kMinPoints = 8;
// An OLE_COLOR with its high bit set names a system colour by index instead of giving an RGB
// value.
constexpr OLE_COLOR kWindowBackground = 0x80000005;
constexpr OLE_COLOR kInactiveBorder = 0x8000000B;
constexpr const char* kPreviewName = "AddWaveformPreview";
constexpr const char* kViewProgID = "VlrWaveformEditor.VlrWaveViewCtl";

// One parameter row of the dialog. The step and range reach the spin only when ownSpin is set; the
// other rows step through Spin, which carries its own limits.
struct RowSpec {
  const char* name;  // txt<name>, upd<name>, lbl<name>
  const char* labelTag;
  const char* label;
  bool decimal;   // the decimal separator may be typed
  bool negative;  // a minus sign may be typed at the start
  bool ownSpin;   // the spin steps the field by itself, within its range
  long step, min, max;
  const char* initial;  // the field's text before any use
};

// The order must match the Row enumeration, because Design turns the index into a Row and the
// fields and spins are stored by it. The duty cycle is in percent here and a fraction in the
// segment.
constexpr RowSpec kRows[] = {
    {"Points", "1148", "Points:", false, false, false, 100, 0, 0, "2000"},
    {"Amplitude", "1149", "Amplitude:", true, false, false, 0, 0, 0, "1.000"},
    {"Offset", "1150", "Offset:", true, true, false, 0, 0, 0, "0.000"},
    {"Cycles", "1151", "Cycles:", false, false, true, 1, 1, 100, "1"},
    {"Phase", "1152", "Phase:", true, false, true, 10, 0, 350, "000"},
    {"DutyCycle", "1153", "Duty Cycle:", false, false, true, 1, 20, 80, "50"},
    {"DampFactor", "1154", "Damp Factor: ", true, true, false, 0, 0, 0, "-5.000"},
    {"ZeroCrossings", "1155", "Zero Crossings:", false, false, true, 1, 1, 100, "10"},
};

using Row = frmAddWaveform::Row;
// Gives each row its own bit, so that RowsOf can answer with a set of rows that UpdateParameters
// tests one by one.
constexpr unsigned Bit(Row r) { return 1u << r; }

// The rows a kind uses besides Points; false for a kind the dialog does not know.
bool RowsOf(const std::string& kind, unsigned& rows) {
  const unsigned wave = Bit(Row::kAmplitude) | Bit(Row::kOffset) | Bit(Row::kCycles) | Bit(Row::kPhase);
  if (kind == "Sine" || kind == "Triangle" || kind == "SawTooth")
    rows = wave;
  else if (kind == "Square")
    rows = wave | Bit(Row::kDutyCycle);
  else if (kind == "Sinc")
    rows = wave | Bit(Row::kZeroCrossings);
  else if (kind == "Exp Rise" || kind == "Exp Fall")
    rows = wave | Bit(Row::kDampFactor);
  else if (kind == "Noise")
    rows = Bit(Row::kAmplitude) | Bit(Row::kOffset);
  else if (kind == "DC")
    rows = Bit(Row::kOffset);
  else
    return false;
  return true;
}

// Digits and Backspace; the user's decimal separator and a leading minus where allowed.
bool IsDigitChar(int caret, int key, bool allowDecimal, bool allowNegative) {
  // Backspace arrives as a key press as well, and without it here typed text could not be
  // corrected. Only the single key is judged, not the whole text, so a second decimal separator
  // passes and is left to ReadRow.
  if ((key >= '0' && key <= '9') || key == vbKeyBack) return true;
  const std::string& separator = user_number_settings().decimal;
  if (allowDecimal && !separator.empty() && key == static_cast<unsigned char>(separator[0])) return true;
  return allowNegative && key == '-' && caret == 0;
}

std::string Fixed3(double v) { return vb::Format(v, "0.000"); }

std::string SegmentName(IVlrInsertableSegment* segment) {
  CComBSTR name;
  Check(segment->get_Name(&name));
  // A null name becomes an empty string, which matches none of the kinds the callers compare with.
  return name.m_str ? to_utf8(std::u16string_view(name.m_str, name.Length())) : std::string();
}

template <class I>
CComPtr<I> As(IVlrInsertableSegment* segment, const IID& iid) {
  // A segment lacking the interface makes the query fail, and the error raised by Check ends in
  // the catch block of the calling method.
  CComPtr<I> p;
  Check(segment->QueryInterface(iid, reinterpret_cast<void**>(&p)));
  return p;
}

bool HasFocus(TextBox* box) {
  QWidget* focus = QApplication::focusWidget();
  // The focus may sit on the box itself or on the editor widget inside it; both count as being in
  // the field.
  return focus && (focus == box || focus == box->Editor());
}

}  // namespace

frmAddWaveform::frmAddWaveform(MathHost& host, CInsertSegment& insert)
    : Form("frmAddWaveform", Style::Dialog), host_(host), insert_(insert) {}

void frmAddWaveform::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  // The form needs to see keys before its controls do, or F1 would not reach Form_KeyDown while a
  // field has the focus.
  SetKeyPreview(true);
  SetTag("1144");
  SetCaption("Segment Parameters");
  Move(0, 0, 8400, 5400);

  auto* lblWaveform = new Label(client, "lblWaveform");
  lblWaveform->SetTag("1145");
  lblWaveform->SetCaption("Waveform:");
  lblWaveform->Move(120, 165, 1000, 255);
  cboWfNames_ = new ComboBox(client, "cboWfNames", vbComboDropDownList);
  cboWfNames_->Move(1200, 120, 2700, 330);
  cboWfNames_->Click = [this] { cboWfNames_Click(); };
  // Typed characters are swallowed, so a letter does not choose a kind.
  cboWfNames_->KeyPress = [](int& KeyAscii) { KeyAscii = 0; };

  auto* fraParameters = new Frame(client, "fraParameters");
  fraParameters->SetTag("1147");
  fraParameters->SetCaption("Parameters");
  fraParameters->Move(120, 600, 3780, 3900);
  for (int r = 0; r < kRowCount; ++r) {
    const RowSpec& spec = kRows[r];
    const Row row = static_cast<Row>(r);
    // Rows lie 440 apart: the first starts at 300, the eighth at 300 + 7 x 440 = 3380, which with
    // its height of 315 still fits the frame's 3900.
    const int top = 300 + r * 440;
    auto* label = new Label(fraParameters, std::string("lbl") + spec.name);
    label->SetTag(spec.labelTag);
    label->SetCaption(spec.label);
    label->Move(120, top + 45, 1500, 255);
    auto* field = new TextBox(fraParameters, std::string("txt") + spec.name);
    field->Move(1680, top, 1400, 315);
    // The text is set before the Change handler is attached, so building the form does not run
    // RowChanged while the preview control does not exist yet.
    field->SetText(spec.initial);
    auto* spin = new UpDown(fraParameters, std::string("upd") + spec.name);
    spin->Move(3080, top, 255, 315);
    fields_[static_cast<size_t>(r)] = field;
    spins_[static_cast<size_t>(r)] = spin;
    // Whole-number rows with a fixed range are stepped by the spin itself, such as Phase by 10
    // within 0 to 350. The others need fractional steps or, for Points, a limit known only when
    // the dialog is used, and go through Spin.
    if (spec.ownSpin) {
      spin->SetMin(spec.min);
      spin->SetMax(spec.max);
      spin->SetIncrement(spec.step);
      spin->SetBuddyControl(field);
      spin->SetSyncBuddy(true);
    } else {
      spin->SetSyncBuddy(false);
      spin->UpClick = [this, row] { Spin(row, true); };
      spin->DownClick = [this, row] { Spin(row, false); };
    }
    field->KeyPress = [this, field, spec](int& KeyAscii) {
      if (!IsDigitChar(field->SelStart(), KeyAscii, spec.decimal, spec.negative)) KeyAscii = 0;
    };
    field->Change = [this, row] { RowChanged(row); };
    // The handler's flag is left alone, so a bad entry does not hold the focus in the field;
    // CheckRow corrects the text instead.
    field->Validate = [this, row](bool&) { CheckRow(row); };
  }

  auto* fraPreview = new Frame(client, "fraPreview");
  fraPreview->SetTag("1146");
  fraPreview->SetCaption("Preview");
  fraPreview->Move(4020, 600, 4200, 3900);
  wvfPreview_ = new AxControl(fraPreview, "wvfPreview");
  wvfPreview_->Move(120, 300, 3960, 3480);

  auto* cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetTag("1048");
  cmdOK->SetCaption("&OK");
  cmdOK->SetDefault(true);
  cmdOK->Move(1800, 4680, 1455, 375);
  cmdOK->Click = [this] { cmdOK_Click(); };
  auto* cmdDefaults = new CommandButton(client, "cmdDefaults");
  cmdDefaults->SetTag("1118");
  cmdDefaults->SetCaption("Defaults");
  cmdDefaults->Move(3360, 4680, 1455, 375);
  cmdDefaults->Click = [this] { cmdDefaults_Click(); };
  auto* cmdCancel = new CommandButton(client, "cmdCancel");
  cmdCancel->SetTag("1047");
  cmdCancel->SetCaption("&Cancel");
  cmdCancel->SetCancel(true);
  // Leaving a half-typed field through Cancel must not run the field's check and rewrite its text.
  cmdCancel->SetCausesValidation(false);
  cmdCancel->Move(4920, 4680, 1455, 375);
  cmdCancel->Click = [this] {
    exitStatus_ = 2;
    Hide();
  };
  auto* cmdHelp = new CommandButton(client, "cmdHelp");
  cmdHelp->SetTag("1019");
  cmdHelp->SetCaption("&Help");
  cmdHelp->Move(6480, 4680, 1455, 375);
  cmdHelp->Click = [this] { host_.ContentItem(kAddWaveformHelpContext); };
}

void frmAddWaveform::Form_Load() {
  // A fresh load: the caller of a dialog closed with its close box reads 0 and inserts nothing.
  exitStatus_ = 0;
  // Dropped first, so that after a failed load PreviewDocument raises an error instead of handing
  // out the document of an earlier load.
  preview_.Release();
  vlr::math::Trap(host_, "SendDlg_Load()", [this] {
    host_.LocalizeForm(*this);
    Check(wvfPreview_->Create(kViewProgID));
    CComPtr<IDispatch> view = PreviewView();
    vlr::math::PutProperty(view, u"DisplayWidthEqualsDocWidth", CComVariant(true));
    CComPtr<IVlrWaveformManager> manager = host_.GetWaveformManager();
    if (!manager) RaiseError(91);
    CComPtr<IVlrWaveDataList> list;
    Check(manager->get_WaveDataList(&list));
    if (!list) RaiseError(91);
    Check(list->NewWaveData(CComBSTR(from_utf8(kPreviewName).c_str()), VARIANT_FALSE, &preview_));
    // The view and preview_ share one document, so what the methods below do to its segments is
    // what the control shows.
    vlr::math::PutRefProperty(view, u"Document", preview_);
    initialPoints_ = 2000;
    initialCycles_ = 1;
  });
  isDirty_ = false;
}

void frmAddWaveform::Form_KeyDown(int& KeyCode, int Shift) {
  // Only a plain F1 opens the help; with Shift, Ctrl or Alt the key passes on untouched.
  if (KeyCode == vbKeyF1 && (Shift & (vbShiftMask | vbCtrlMask | vbAltMask)) == 0) {
    KeyCode = 0;
    host_.ContentItem(kAddWaveformHelpContext);
  }
}

CComPtr<IDispatch> frmAddWaveform::PreviewView() {
  CComPtr<IDispatch> view;
  Check(wvfPreview_->Object(&view));
  return view;
}

CComPtr<IVlrWaveData> frmAddWaveform::PreviewDocument() {
  // 91 is Visual Basic's error number for an object variable that is not set.
  if (!preview_) RaiseError(91);
  return preview_;
}

// Finds the preview's one segment, at index 1 as the collection counts from one. A missing
// document, an empty collection or a failing call all give null instead of an error, and callers
// then treat the row as having nothing to read or write.
CComPtr<IVlrInsertableSegment> frmAddWaveform::GetSegment() {
  CComPtr<IVlrInsertableSegment> segment;
  try {
    CComPtr<IVlrSegments> segments;
    Check(PreviewDocument()->get_Segments(&segments));
    LONG count = 0;
    if (segments) Check(segments->get_Count(&count));
    if (count >= 1) Check(segments->get_Item(1, &segment));
  } catch (const ErrorRaised&) {
    // The failure is dealt with here, so it must not stay behind as the pending error that a later
    // report would pick up.
    Err().Clear();
    segment.Release();
  }
  return segment;
}

// Takes over the points and cycles that stand as initial values. SetWaveformName sets the initial
// points again, so a call after it would replace that value.
void frmAddWaveform::SetSendParameters(LONG& points, double&, double&, LONG& cycles, double&, double&, double&, LONG&) {
  // Loaded first, as using the form loads it: the load's own defaults come before these.
  Use();
  Load();
  initialPoints_ = points;
  initialCycles_ = cycles;
}

// Prepares the dialog for one of three uses: a new segment of free length, a new one whose length
// is fixed, or the current segment being edited. It settles the point limit, picks the kind and
// builds the preview, in that order, because RowChanged trims against the limit and the rows
// switched on depend on the kind.
void frmAddWaveform::SetWaveformName(std::string& name, LONG& segmentPoints, bool& isFullLength, bool& isCurrentSegment) {
  Use();
  Load();
  if (!vlr::math::Trap(host_, "AddWaveformDlg.SetWaveformName()", [&] {
        fullLength_ = isFullLength;
        // Without an active document there is no room, so the limit becomes 0.
        auto activeRoom = [this] {
          MathDocument* active = host_.ActiveDocument();
          return active ? insert_.RemainingPoints(active->WaveView()) : 0;
        };
        TextBox* points = fields_[kPoints];
        if (!isFullLength && !isCurrentSegment) {
          // The limit is set before the text, whose change is checked against it: with room for
          // 500 points, a text of 2000 is turned into 500 at once.
          maxPoints_ = activeRoom();
          initialPoints_ = segmentPoints;
          points->SetEnabled(true);
          points->SetText(std::to_string(initialPoints_));
        } else if (isFullLength && !isCurrentSegment) {
          maxPoints_ = initialPoints_ = segmentPoints;
          points->SetText(std::to_string(initialPoints_));
          points->SetEnabled(false);
        } else if (!isFullLength && isCurrentSegment) {
          // The segment being edited already occupies its own points, so they count as available:
          // 300 points with 700 left over allow 1000.
          maxPoints_ = segmentPoints + activeRoom();
          initialPoints_ = segmentPoints;
          points->SetEnabled(true);
          points->SetText(std::to_string(initialPoints_));
        } else {
          MessageBox(hWnd(), "Unknown caller to Add Segment dialog", App().Title.c_str(), MB_OK);
          maxPoints_ = activeRoom();
        }
        spins_[kPoints]->SetEnabled(points->Enabled());
        // Filled only while empty, so a second call does not list the names twice.
        if (cboWfNames_->ListCount() == 0) {
          std::vector<std::string> names;
          insert_.BuiltInWaveforms(names, wfCommon);
          for (const std::string& n : names) cboWfNames_->AddItem(n);
        }
        for (int i = 0; i < cboWfNames_->ListCount(); ++i)
          if (cboWfNames_->List(i) == name) {
            // Choosing the index already chosen would change nothing, so the handler is called
            // directly to get the preview rebuilt.
            if (cboWfNames_->ListIndex() == i)
              cboWfNames_Click();
            else
              cboWfNames_->SetListIndex(i);  // its Click rebuilds the preview
            break;
          }
        // Choosing the kind has just built a segment from the fields; when editing, this replaces
        // it with the document's current segment and fills the rows from that.
        SetPreviewWaveview(isCurrentSegment);
        // Cleared last, since choosing the kind and filling the fields above set the flag although
        // the user has changed nothing.
        isDirty_ = false;
      }))
    return;
}

std::string frmAddWaveform::KindName() const { return cboWfNames_->ListIndex() >= 0 ? cboWfNames_->Text() : std::string(); }

void frmAddWaveform::cboWfNames_Click() {
  // With no choice made, the first kind stands in, so the preview has a kind to build.
  if (cboWfNames_->ListIndex() < 0 && cboWfNames_->ListCount() > 0) cboWfNames_->SetListIndex(0);
  SetPreviewWaveview(false);
  isDirty_ = true;
}

// Swaps the preview's segment for the active document's current one or for a new one built from
// the fields, then fills the rows from it. The old segment goes first, because GetSegment looks
// only at index 1.
void frmAddWaveform::SetPreviewWaveview(bool useCurrentSegment) {
  // Each step goes on after a failing one, reported.
  auto step = [this](auto&& body) { vlr::math::Trap(host_, "SetPreviewWaveview()", body); };
  step([&] {
    CComPtr<IVlrSegments> segments;
    Check(PreviewDocument()->get_Segments(&segments));
    LONG count = 0;
    Check(segments->get_Count(&count));
    if (count == 1) Check(segments->Remove(1));
  });
  if (useCurrentSegment) {
    step([&] {
      MathDocument* active = host_.ActiveDocument();
      if (!active) RaiseError(91);
      CComPtr<IVlrInsertableSegment> current = active->GetCurrentSegment();
      if (!current) RaiseError(91);
      CComPtr<IVlrSegments> segments;
      Check(PreviewDocument()->get_Segments(&segments));
      Check(segments->Add(1, current));
      vlr::math::PutProperty(PreviewView(), u"DisplayWidthEqualsDocWidth", CComVariant(true));
    });
  } else {
    step([&] {
      SegmentParameters p;
      p.Points = static_cast<LONG>(RowOrFallback(kPoints));
      p.Amplitude = RowOrFallback(kAmplitude);
      p.Offset = RowOrFallback(kOffset);
      // Rounds to the nearest whole number, with halves going to the even one, so 2.5 gives 2.
      p.Cycles = static_cast<LONG>(std::nearbyint(RowOrFallback(kCycles)));
      p.Phase = RowOrFallback(kPhase);
      // The field shows percent and the segment takes a fraction: 50 becomes 0.5. SwitchRow
      // multiplies by 100 on the way back.
      p.DutyCycle = RowOrFallback(kDutyCycle) / 100;
      p.DampFactor = RowOrFallback(kDampFactor);
      p.ZeroCrossings = static_cast<LONG>(std::nearbyint(RowOrFallback(kZeroCrossings)));
      AddPreviewSegment(KindName(), p);
    });
  }
  // Stands outside the steps above, so the rows are brought in line even when one of them failed;
  // rows that find no segment go off.
  UpdateParameters();
}

// Looks the kind up in a table of member functions and lets the match add its segment to the
// preview view instead of a document window. A name not in the table, such as the empty one of no
// choice, adds nothing.
void frmAddWaveform::AddPreviewSegment(const std::string& kind, SegmentParameters& p) {
  using Member = void (CInsertSegment::*)(VARIANT_BOOL, SegmentParameters&, IDispatch*);
  struct KindMember {
    const char* name;
    Member member;
  };
  static const KindMember members[] = {
      {"Sinc", &CInsertSegment::AddSinc},         {"Sine", &CInsertSegment::AddSine},
      {"Square", &CInsertSegment::AddSquare},     {"Triangle", &CInsertSegment::AddTriangle},
      {"DC", &CInsertSegment::AddDC},             {"Noise", &CInsertSegment::AddNoise},
      {"SawTooth", &CInsertSegment::AddRamp},     {"Exp Rise", &CInsertSegment::AddExpRise},
      {"Exp Fall", &CInsertSegment::AddExpFall},
  };
  CComPtr<IDispatch> view = PreviewView();
  for (const KindMember& m : members)
    if (kind == m.name) (insert_.*(m.member))(VARIANT_FALSE, p, view);
}

void frmAddWaveform::UpdateParameters() {
  vlr::math::Trap(host_, "UpdateParameters()", [&] {
    unsigned rows = 0;
    if (!RowsOf(KindName(), rows)) return;
    // Starts after Points, whose field is enabled or disabled by the use of the dialog and not by
    // the kind.
    for (int r = kAmplitude; r < kRowCount; ++r) SwitchRow(static_cast<Row>(r), (rows & Bit(static_cast<Row>(r))) != 0);
  });
}

// Switches a row on by reading its value from the segment, or off when the kind lacks it or the
// reading fails. Setting the text raises Change, so RowChanged writes the shown value back and
// marks the dialog as changed.
void frmAddWaveform::SwitchRow(Row row, bool on) {
  TextBox* field = fields_[static_cast<size_t>(row)];
  UpDown* spin = spins_[static_cast<size_t>(row)];
  if (on) {
    try {
      CComPtr<IVlrInsertableSegment> segment = GetSegment();
      // A missing segment takes the same path as a failed read: the catch below lets the row go
      // off.
      if (!segment) RaiseError(91);
      double v = 0;
      switch (row) {
        case kAmplitude:
          Check(segment->get_Amplitude(&v));
          SetRowText(row, Fixed3(v));
          break;
        case kOffset:
          Check(segment->get_Offset(&v));
          SetRowText(row, Fixed3(v));
          break;
        case kCycles:
          Check(segment->get_Cycles(&v));
          SetRowText(row, std::to_string(std::lround(std::nearbyint(v))));
          break;
        case kPhase:
          Check(segment->get_Phase(&v));
          SetRowText(row, vb::Format(v, "000"));
          break;
        case kDutyCycle:
          Check(As<IVlrSquareSegment>(segment, IID_IVlrSquareSegment)->get_DutyCycle(&v));
          SetRowText(row, std::to_string(std::lround(std::nearbyint(v * 100))));
          break;
        case kDampFactor:
          // Rise and fall share this row but expose the factor through different interfaces, so
          // the segment's name decides which to ask for.
          if (SegmentName(segment) == "Exp Rise")
            Check(As<IVlrExpRiseSegment>(segment, IID_IVlrExpRiseSegment)->get_DampFactor(&v));
          else
            Check(As<IVlrExpFallSegment>(segment, IID_IVlrExpFallSegment)->get_DampFactor(&v));
          SetRowText(row, Fixed3(v));
          break;
        case kZeroCrossings:
          Check(As<IVlrSincSegment>(segment, IID_IVlrSincSegment)->get_ZeroCrossing(&v));
          SetRowText(row, std::to_string(std::lround(std::nearbyint(v))));
          break;
        default:
          break;
      }
      field->SetEnabled(true);
      field->SetBackColor(kWindowBackground);
      spin->SetEnabled(true);
      return;
    } catch (const ErrorRaised&) {
      Err().Clear();  // nothing to fill from: the row goes off
    }
  }
  // The text stays in a switched-off row and is read again for the next segment: 5 cycles set for
  // a sine survive a change to DC and back.
  field->SetEnabled(false);
  field->SetBackColor(kInactiveBorder);
  spin->SetEnabled(false);
}

std::string frmAddWaveform::RowText(Row row) const { return fields_[static_cast<size_t>(row)]->Text(); }

void frmAddWaveform::SetRowText(Row row, const std::string& text) { fields_[static_cast<size_t>(row)]->SetText(text); }

// Leaves value untouched when the text is not a number, so callers must test the answer before
// relying on it.
bool frmAddWaveform::ReadRow(Row row, double& value) const {
  const auto v = vb::CDbl(RowText(row));
  if (!v.ok()) return false;
  value = v.value;
  return true;
}

// Lets a new segment be built even when a field is empty or unreadable, by putting in the row's
// usual value.
double frmAddWaveform::RowOrFallback(Row row) const {
  double v = 0;
  if (ReadRow(row, v)) return v;
  switch (row) {
    case kPoints: return initialPoints_;
    case kAmplitude: return 1.0;
    case kOffset: return 0.0;
    case kCycles: return 1;
    case kPhase: return 0.0;
    case kDutyCycle: return 50;
    case kDampFactor: return -5.0;
    case kZeroCrossings: return 10;
    default: return 0;
  }
}

// Carries each change of a field, typed or set by code, into the preview segment. Apart from the
// upper limit of Points, numbers are not held to a range here, because half-typed ones are normal;
// CheckRow does that later.
void frmAddWaveform::RowChanged(Row row) {
  try {
    CComPtr<IVlrInsertableSegment> segment = GetSegment();
    double v = 0;
    const bool readable = ReadRow(row, v);
    switch (row) {
      case kPoints: {
        isDirty_ = true;
        const LONG points = readable ? static_cast<LONG>(std::nearbyint(v)) : 0;
        // Setting the text calls this method again, and that call ends the matter: with a limit of
        // 3000, a typed 5000 becomes 3000, which no longer exceeds it.
        if (points > maxPoints_) {
          SetRowText(row, std::to_string(maxPoints_));  // its own change brings the preview along
          return;
        }
        if (segment) Check(segment->put_DataPoints(points));
        break;
      }
      case kAmplitude:
      case kOffset:
      case kPhase:
        isDirty_ = true;
        // The last readable value is remembered even when there is no segment, because Spin starts
        // from the remembered amplitude or offset when the field cannot be read.
        if (!readable) return;
        (row == kAmplitude ? amplitude_ : row == kOffset ? offset_ : phase_) = v;
        if (!segment) return;
        if (row == kAmplitude) Check(segment->put_Amplitude(v));
        if (row == kOffset) Check(segment->put_Offset(v));
        if (row == kPhase) Check(segment->put_Phase(v));
        break;
      case kCycles:
        isDirty_ = true;
        if (segment) Check(segment->put_Cycles(readable ? std::nearbyint(v) : 0.0));
        break;
      case kDutyCycle:
        // The Defaults button sets the text of rows that are switched off too, so the segment's
        // kind is checked before asking for an interface only a square has.
        if (!segment || SegmentName(segment) != "Square") return;
        isDirty_ = true;
        if (!readable) {
          SetRowText(row, "50");
          return;
        }
        Check(As<IVlrSquareSegment>(segment, IID_IVlrSquareSegment)->put_DutyCycle(std::nearbyint(v) / 100));
        break;
      case kDampFactor: {
        if (readable) dampFactor_ = v;
        if (!segment) return;
        const std::string kind = SegmentName(segment);
        if (kind != "Exp Fall" && kind != "Exp Rise") return;
        isDirty_ = true;
        if (!readable) return;
        // Not clamped while typing: the check on leaving limits it.
        if (kind == "Exp Rise")
          Check(As<IVlrExpRiseSegment>(segment, IID_IVlrExpRiseSegment)->put_DampFactor(v));
        else
          Check(As<IVlrExpFallSegment>(segment, IID_IVlrExpFallSegment)->put_DampFactor(v));
        break;
      }
      case kZeroCrossings:
        if (!segment || SegmentName(segment) != "Sinc") return;
        isDirty_ = true;
        if (readable) Check(As<IVlrSincSegment>(segment, IID_IVlrSincSegment)->put_ZeroCrossing(v));
        break;
      default:
        break;
    }
  } catch (const ErrorRaised&) {
    Err().Clear();  // a value the segment refuses leaves the preview as it was
  }
}

// Corrects a field when it is left or when OK is pressed. A corrected text goes through
// RowChanged, which brings the preview along.
void frmAddWaveform::CheckRow(Row row) {
  try {
    double v = 0;
    const bool readable = ReadRow(row, v);
    switch (row) {
      case kPoints:
        if (!readable)
          SetRowText(row, std::to_string(initialPoints_));
        else if (v > maxPoints_)
          SetRowText(row, std::to_string(maxPoints_));
        else if (v < kMinPoints)
          SetRowText(row, std::to_string(kMinPoints));
        break;
      case kAmplitude:
        if (!readable || v < 0 || v > 1) SetRowText(row, Fixed3(1.0));
        break;
      case kOffset:
        // Out-of-range values fall back to the default and not to the nearest limit: 1.5 becomes
        // 0.000, not 1.000.
        if (!readable || v < -1 || v > 1) SetRowText(row, Fixed3(0.0));
        break;
      case kCycles:
        if (!readable || v <= 0) SetRowText(row, "1");
        break;
      case kPhase:
        // Typing reaches further than the spin, which stops at 350: 359 is kept, while 360 becomes
        // 0.
        if (!readable || v > 359 || v < 0) SetRowText(row, "0");
        break;
      case kDutyCycle: {
        CComPtr<IVlrInsertableSegment> segment = GetSegment();
        if (!readable) {
          SetRowText(row, "50");
        } else if (segment && SegmentName(segment) == "Square") {
          isDirty_ = true;
          // Unlike amplitude and offset, this goes to the nearest limit, the same as the spin's:
          // 95 becomes 80 and 5 becomes 20.
          if (v > 80) SetRowText(row, "80");
          if (v < 20) SetRowText(row, "20");
        }
        break;
      }
      case kDampFactor: {
        if (!readable) {
          SetRowText(row, "-5");
          break;
        }
        CComPtr<IVlrInsertableSegment> segment = GetSegment();
        if (!segment || (v >= -15 && v <= 15)) break;
        // The segment is limited; the field keeps what was typed.
        const double limited = v > 15 ? 15.0 : -15.0;
        const std::string kind = SegmentName(segment);
        if (kind == "Exp Rise")
          Check(As<IVlrExpRiseSegment>(segment, IID_IVlrExpRiseSegment)->put_DampFactor(limited));
        else if (kind == "Exp Fall")
          Check(As<IVlrExpFallSegment>(segment, IID_IVlrExpFallSegment)->put_DampFactor(limited));
        break;
      }
      case kZeroCrossings:
        if (!readable)
          SetRowText(row, "10");
        else if (v < 1)
          SetRowText(row, "2");
        break;
      default:
        break;
    }
  } catch (const ErrorRaised&) {
    Err().Clear();
  }
}

// Steps the rows whose spin does not write the field itself. The new text reaches the segment
// through RowChanged, so nothing is written to it here.
void frmAddWaveform::Spin(Row row, bool up) {
  double v = 0;
  const bool readable = ReadRow(row, v);
  switch (row) {
    case kPoints: {
      if (!readable) {
        SetRowText(row, std::to_string(initialPoints_));
        return;
      }
      const auto points = static_cast<LONG>(std::nearbyint(v));
      // The last step is cut short at the limit: with room for 3000, 2950 goes up to 3000, and 50
      // goes down to 8.
      SetRowText(row, std::to_string(up ? std::min(points + 100, maxPoints_) : std::max(points - 100, kMinPoints)));
      return;
    }
    case kAmplitude:
      if (!readable) v = amplitude_;
      SetRowText(row, Fixed3(up ? std::min(v + 0.1, 1.0) : std::max(v - 0.1, 0.0)));
      return;
    case kOffset:
      if (!readable) v = offset_;
      SetRowText(row, Fixed3(up ? std::min(v + 0.1, 1.0) : std::max(v - 0.1, -1.0)));
      return;
    case kDampFactor:
      if (!readable) v = dampFactor_;
      SetRowText(row, Fixed3(up ? std::min(v + 0.25, 15.0) : std::max(v - 0.25, -15.0)));
      return;
    default:
      return;
  }
}

void frmAddWaveform::cmdDefaults_Click() {
  TextBox* points = fields_[kPoints];
  // A full-length segment keeps its fixed number of points, and its field stays locked.
  if (fullLength_) {
    points->SetEnabled(false);
    SetRowText(kPoints, std::to_string(initialPoints_));
  } else {
    points->SetEnabled(true);
    // With room for fewer than 2000 points the default is all of it, so 500 free points give 500.
    SetRowText(kPoints, std::to_string(maxPoints_ >= 2000 ? initialPoints_ : maxPoints_));
  }
  // Rows that are switched off are reset as well, so a kind chosen afterwards starts from the
  // defaults too.
  SetRowText(kAmplitude, Fixed3(1.0));
  SetRowText(kOffset, Fixed3(0.0));
  SetRowText(kDampFactor, Fixed3(-5.0));
  SetRowText(kCycles, std::to_string(initialCycles_));
  SetRowText(kPhase, vb::Format(0.0, "000"));
  SetRowText(kDutyCycle, "50");
  SetRowText(kZeroCrossings, "10");
}

void frmAddWaveform::cmdOK_Click() {
  // Pressing Enter triggers the default button without moving the focus, so the field being edited
  // may not have been checked yet.
  for (int r = 0; r < kRowCount; ++r)
    if (HasFocus(fields_[static_cast<size_t>(r)])) CheckRow(static_cast<Row>(r));
  // 1 stands for OK, against 2 for Cancel and 0 for the close box. The form is only hidden, so its
  // fields and preview remain.
  exitStatus_ = 1;
  Hide();
}
