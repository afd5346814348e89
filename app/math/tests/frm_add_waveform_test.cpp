// The segment dialog as the user fills it in, opened by the insertion members with the dialog:
// the rows each kind enables, the checks when a field is left, the key filters and spins, the
// live preview in the hosted wave view, and what OK, Cancel and the three callers get.
#include "frm_add_waveform.h"

#include "dialog_driver.h"
#include "insert_segment.h"
#include "math_fixture.h"

using namespace vlr::forms;

namespace {

// Runs the segment dialog modally with a scripted user and checks both the dialog and what reaches
// the document. A test stores a handler in ui.driver->on under the form's name, then calls an
// insertion member or Show. The handler gets the open form, works its controls and closes it by
// OK, Cancel or the close box, and the call then returns. The code after the call reads the
// document and the dialog's lasting state, such as ExitStatus and IsDirty. The handler must
// therefore be set before the call, and replaced before each use that should behave differently.
class SegmentDialog : public WithDocument {
 protected:
  CInsertSegment& insert() { return *host.insert; }
  // The insertion object keeps this dialog, so the handler and the code after the call look at the
  // same instance.
  frmAddWaveform& dialog() { return insert().SegmentDialog(); }
  // Rows are named without their control prefix: "Points" finds txtPoints.
  static TextBox& Field(Form& f, const char* row) { return Ctl<TextBox>(f, (std::string("txt") + row).c_str()); }
  static std::string Text(Form& f, const char* row) { return Field(f, row).Text(); }
  static void TypeRow(Form& f, const char* row, const std::string& keys) {
    TypeInto(f, (std::string("txt") + row).c_str(), keys);
  }
  // Leaves the field for the kind list, which runs the field's check.
  static void Leave(Form& f) { Ctl<ComboBox>(f, "cboWfNames").SetFocus(); }
  // Null when the dialog could build no segment, so a test that may meet that case has to check
  // before using it.
  CComPtr<IVlrInsertableSegment> Preview() { return dialog().GetSegment(); }
  // A null segment gives an empty name, so a comparison fails cleanly instead of crashing.
  static std::string SegmentName(IVlrInsertableSegment* s) {
    CComBSTR name;
    if (s) s->get_Name(&name);
    return to_utf8(std::u16string(name.view()));
  }
  // Starts at -1 so that a getter that writes nothing cannot pass for a count. This member hides
  // the base's PointsOf, which is why the document's points are read here as
  // WithDocument::PointsOf(doc).
  static LONG PointsOf(IVlrInsertableSegment* s) {
    LONG n = -1;
    s->get_DataPoints(&n);
    return n;
  }
  Driven ui;
};

TEST_F(SegmentDialog, FirstUseShowsTheDefaultsAndOkInsertsThePreview) {
  ui.driver->on["frmAddWaveform"] = [this](Form& f) {
    EXPECT_EQ(Ctl<ComboBox>(f, "cboWfNames").Text(), "Square");
    EXPECT_EQ(Ctl<ComboBox>(f, "cboWfNames").ListCount(), 9);
    // The rows a square uses, with their opening texts. The two rows checked after the loop belong
    // to other kinds and stay disabled.
    const std::pair<const char*, const char*> shown[] = {{"Points", "2000"}, {"Amplitude", "1.000"}, {"Offset", "0.000"},
                                                         {"Cycles", "1"},    {"Phase", "000"},       {"DutyCycle", "50"}};
    for (const auto& [row, text] : shown) {
      EXPECT_EQ(Text(f, row), text) << row;
      EXPECT_TRUE(Field(f, row).Enabled()) << row;
    }
    EXPECT_FALSE(Field(f, "DampFactor").Enabled());
    EXPECT_FALSE(Field(f, "ZeroCrossings").Enabled());
    EXPECT_FALSE(Ctl<UpDown>(f, "updZeroCrossings").Enabled());
    // Filling in the defaults while opening must not count as a change by the user.
    EXPECT_FALSE(dialog().IsDirty());
    // The preview is a 2000-point square wave, half of it high.
    CComPtr<IVlrInsertableSegment> s = Preview();
    ASSERT_TRUE(s);
    CComVariant pts;
    ASSERT_EQ(S_OK, s->get_Points(&pts));
    const std::vector<double> v = vlr::math::ReadNumbers(pts).values;
    ASSERT_EQ(v.size(), 2000u);
    // With offset 0 the sign tells the halves apart: a duty cycle of 50 percent of 2000 points
    // leaves 1000 above zero.
    EXPECT_EQ(std::count_if(v.begin(), v.end(), [](double x) { return x > 0; }), 1000);
    Press(f, "cmdOK");
  };
  SegmentParameters p;
  // Returns only after the handler has closed the dialog, so the document can be checked straight
  // away.
  insert().AddSquare(VARIANT_TRUE, p);
  EXPECT_EQ(ui.driver->shown["frmAddWaveform"], 1);
  // SegmentNames joins kind and point count with a colon, so one comparison covers both.
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Square:2000"});
  EXPECT_EQ(UndoName(doc), "Add Segment");
  EXPECT_EQ(host.mainFocused, 1);
  EXPECT_EQ(host.localized, 1);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(SegmentDialog, WhatTheUserSetsIsWhatGoesIn) {
  ui.driver->on["frmAddWaveform"] = [](Form& f) {
    TypeRow(f, "Points", "400");
    TypeRow(f, "Amplitude", "0.5");
    TypeRow(f, "Offset", "-0.25");
    // Cycles opens at 1 and each step adds 1, so two steps give 3.
    Ctl<UpDown>(f, "updCycles").StepUp();
    Ctl<UpDown>(f, "updCycles").StepUp();
    EXPECT_EQ(Text(f, "Cycles"), "3");
    Ctl<UpDown>(f, "updAmplitude").StepUp();  // 0.6
    Press(f, "cmdOK");
  };
  SegmentParameters p;
  insert().AddSine(VARIANT_TRUE, p);
  ASSERT_EQ(SegmentNames(doc), std::vector<std::string>{"Sine:400"});
  CComPtr<IVlrSegments> segs;
  ASSERT_EQ(S_OK, doc->get_Segments(&segs));
  CComPtr<IVlrInsertableSegment> s;
  // The collection counts from 1, so this is the only segment inserted.
  ASSERT_EQ(S_OK, segs->get_Item(1, &s));
  double amplitude = 0, offset = 0, cycles = 0;
  s->get_Amplitude(&amplitude);
  s->get_Offset(&offset);
  s->get_Cycles(&cycles);
  // 0.5 plus a step of 0.1 is not exact in binary and needs a tolerance, while -0.25 and 3 are
  // exact and are compared directly.
  EXPECT_NEAR(amplitude, 0.6, 1e-12);
  EXPECT_EQ(offset, -0.25);
  EXPECT_EQ(cycles, 3);

  // The next use starts from the rows last shown, apart from Points.
  ui.driver->on["frmAddWaveform"] = [](Form& f) {
    EXPECT_EQ(Text(f, "Points"), "2000");
    EXPECT_EQ(Text(f, "Amplitude"), "0.600");
    EXPECT_EQ(Text(f, "Offset"), "-0.250");
    Press(f, "cmdCancel");
  };
  // A fresh parameter set, so the values shown in this second use cannot have travelled through p.
  SegmentParameters q;
  insert().AddTriangle(VARIANT_TRUE, q);
  // Cancel gives 2, OK gives 1 and the close box gives 0, as the other tests here show.
  EXPECT_EQ(dialog().ExitStatus(), 2);
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Sine:400"});
}

TEST_F(SegmentDialog, FieldsAreCorrectedWhenLeft) {
  // One field entry per case, each in a new use of the dialog. Corrections differ by row: a duty
  // cycle goes to the nearer limit, 95 to 80 and 5 to 20, while an offset of -2 goes back to 0.000
  // and a phase of 360 becomes 0. Too many points are cut while typing, but too few only on
  // leaving, since 5 may be the start of 500.
  struct Case {
    const char* kind;
    const char* row;
    const char* typed;
    const char* whileTyping;  // the field's text before it is left
    const char* left;         // and after
  } cases[] = {
      {"Sine", "Points", "20000", "16000", "16000"},  // above the room: the maximum at once
      {"Sine", "Points", "5", "5", "8"},
      {"Sine", "Amplitude", "1.5", "1.5", "1.000"},
      {"Sine", "Offset", "-2", "-2", "0.000"},
      {"Sine", "Phase", "360", "360", "0"},
      {"Sine", "Cycles", "0", "0", "1"},
      {"Sinc", "ZeroCrossings", "0", "0", "2"},
      {"Square", "DutyCycle", "95", "95", "80"},
      {"Square", "DutyCycle", "5", "5", "20"},
      {"Exp Fall", "DampFactor", "20", "20", "20"},  // the field keeps it; the segment gets 15
  };
  for (const Case& c : cases) {
    // Capturing the case by reference is sound because the handler runs within this pass of the
    // loop and is replaced in the next.
    ui.driver->on["frmAddWaveform"] = [&](Form& f) {
      TypeRow(f, c.row, c.typed);
      EXPECT_EQ(Text(f, c.row), c.whileTyping) << c.kind << " " << c.row;
      // The text stays at 20 on both sides of the check, so only the segment itself can show the
      // limit at work.
      if (std::string(c.row) == "DampFactor") {
        double damp = 0;
        CComPtr<IVlrExpFallSegment> fall;
        // The damping factor is read through the exp fall interface. The same pointer is read
        // again after the field is left, which works only if the check alters the previewed
        // segment in place instead of building another.
        ASSERT_EQ(S_OK, Preview()->QueryInterface(IID_IVlrExpFallSegment, reinterpret_cast<void**>(&fall)));
        fall->get_DampFactor(&damp);
        EXPECT_EQ(damp, 20);
        Leave(f);
        fall->get_DampFactor(&damp);
        EXPECT_EQ(damp, 15);
      } else {
        Leave(f);
      }
      EXPECT_EQ(Text(f, c.row), c.left) << c.kind << " " << c.row;
      // A correction does not undo the change: an amplitude typed as 1.5 ends at its opening
      // 1.000, yet the dialog stays dirty.
      EXPECT_TRUE(dialog().IsDirty());
      Press(f, "cmdCancel");
    };
    SegmentParameters p;
    const std::string kind = c.kind;
    // A new kind in the table needs its own line here; without one no dialog opens and the checks
    // in the handler never run.
    if (kind == "Sine") insert().AddSine(VARIANT_TRUE, p);
    if (kind == "Sinc") insert().AddSinc(VARIANT_TRUE, p);
    if (kind == "Square") insert().AddSquare(VARIANT_TRUE, p);
    if (kind == "Exp Fall") insert().AddExpFall(VARIANT_TRUE, p);
  }
  EXPECT_TRUE(WithDocument::PointsOf(doc).empty());  // every use cancelled
}

TEST_F(SegmentDialog, KeysAndRowsFollowTheKind) {
  ui.driver->on["frmAddWaveform"] = [this](Form& f) {
    // Points takes digits only, so the letter, the minus and the decimal point all drop out.
    TypeRow(f, "Points", "1a2-3.4");
    EXPECT_EQ(Text(f, "Points"), "1234");
    TypeRow(f, "Offset", "-0.5-");
    EXPECT_EQ(Text(f, "Offset"), "-0.5");  // a minus only at the start
    // Amplitude keeps the decimal point but refuses a minus even at the start, unlike Offset.
    TypeRow(f, "Amplitude", "-.7x");
    EXPECT_EQ(Text(f, "Amplitude"), ".7");
    // DC: only Points and Offset; Amplitude keeps its text.
    auto& kinds = Ctl<ComboBox>(f, "cboWfNames");
    // The kind is looked up by its text, so the test does not depend on the order of the list.
    for (int i = 0; i < kinds.ListCount(); ++i)
      if (kinds.List(i) == "DC") kinds.SetListIndex(i);
    EXPECT_TRUE(Field(f, "Points").Enabled());
    EXPECT_TRUE(Field(f, "Offset").Enabled());
    for (const char* row : {"Amplitude", "Cycles", "Phase", "DutyCycle", "DampFactor", "ZeroCrossings"})
      EXPECT_FALSE(Field(f, row).Enabled()) << row;
    EXPECT_EQ(Text(f, "Amplitude"), ".7");
    EXPECT_EQ(SegmentName(Preview()), "DC");
    QTest::keyClick(Field(f, "Points").Editor(), Qt::Key_F1);
    Press(f, "cmdHelp");
    Press(f, "cmdOK");
  };
  SegmentParameters p;
  insert().AddSine(VARIANT_TRUE, p);
  // One entry from F1 in a field and one from the Help button, both leading to the same context.
  EXPECT_EQ(host.helpContexts, (std::vector<LONG>{55, 55}));
  // The kind the user chose is what goes in.
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"DC:1234"});
}

// Points may grow to the segment's own 500 plus the free 1000, so 3000 is cut to 1500. Counting
// only the room would stop at 1000.
TEST_F(SegmentDialog, EditingASegmentInPlaceAllowsItsPointsPlusTheRoom) {
  // 500 points of a sine in a view of 1500: the room is 1000.
  Fill(doc, std::vector<LONG>(500, 3));
  window.view->docWidth = false;
  window.view->displayPoints = 1500;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrSineSegment, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                   reinterpret_cast<void**>(&window.currentSegment)));
  window.currentSegment->put_DataPoints(500);
  ui.driver->on["frmAddWaveform"] = [this](Form& f) {
    EXPECT_EQ(Text(f, "Points"), "500");
    EXPECT_EQ(PointsOf(Preview()), 500);
    TypeRow(f, "Points", "3000");
    EXPECT_EQ(Text(f, "Points"), "1500");
    EXPECT_EQ(PointsOf(Preview()), 1500);
    Press(f, "cmdOK");
  };
  std::string name = "Sine";
  LONG points = 500;
  // Editing in place leaves the length open to the user; the operand test below passes both flags
  // the other way round and gets a fixed Points row.
  bool fullLength = false, current = true;
  dialog().SetWaveformName(name, points, fullLength, current);
  EXPECT_FALSE(dialog().IsDirty());
  dialog().Show(vbModal);
  EXPECT_EQ(dialog().ExitStatus(), 1);
  // The flag outlives the closing of the dialog, so a caller can ask after Show whether anything
  // was changed.
  EXPECT_TRUE(dialog().IsDirty());
  // The current segment itself is untouched: the preview holds a copy.
  EXPECT_EQ(PointsOf(window.currentSegment), 500);

  // Unchanged, OK leaves IsDirty false.
  ui.driver->on["frmAddWaveform"] = [](Form& f) { Press(f, "cmdOK"); };
  // The flag is still true from the first round, so this second round also proves that it is
  // cleared when the dialog is set up again.
  dialog().SetWaveformName(name, points, fullLength, current);
  dialog().Show(vbModal);
  EXPECT_FALSE(dialog().IsDirty());
}

// Defaults resets only what the user may choose: the amplitude typed as 0.2 returns to 1.000, but
// the 300 points and 4 cycles handed in by the caller stay.
TEST_F(SegmentDialog, AnOperandHasItsPointsFixed) {
  ui.driver->on["frmAddWaveform"] = [this](Form& f) {
    EXPECT_EQ(Text(f, "Points"), "300");
    EXPECT_FALSE(Field(f, "Points").Enabled());
    TypeRow(f, "Amplitude", "0.2");
    Press(f, "cmdDefaults");
    EXPECT_EQ(Text(f, "Points"), "300");
    EXPECT_EQ(Text(f, "Amplitude"), "1.000");
    EXPECT_EQ(Text(f, "Cycles"), "4");  // the cycles given, not 1
    EXPECT_EQ(PointsOf(Preview()), 300);
    Press(f, "cmdOK");
  };
  LONG points = 300, cycles = 4, zero = 10;
  double amplitude = 1, offset = 0, phase = 0, duty = 0.5, damp = -5;
  // The parameters are handed over before the name and the length, and both before Show.
  dialog().SetSendParameters(points, amplitude, offset, cycles, phase, duty, damp, zero);
  std::string name = "Triangle";
  bool fullLength = true, current = false;
  dialog().SetWaveformName(name, points, fullLength, current);
  dialog().Show(vbModal);
  // The caller fetches the result after the dialog has closed, so the segment has to survive the
  // closing.
  ASSERT_TRUE(dialog().GetSegment());
  EXPECT_EQ(SegmentName(dialog().GetSegment()), "Triangle");
}

// The spin moves by 100 and stops at the limits: 2000 goes to 2100, then to 2150 instead of 2200,
// and 50 goes down to the minimum of 8 instead of -50.
TEST_F(SegmentDialog, ThePointsSpinStaysWithinItsLimits) {
  window.view->docWidth = false;
  window.view->displayPoints = 2150;  // room 2150
  ui.driver->on["frmAddWaveform"] = [](Form& f) {
    auto& spin = Ctl<UpDown>(f, "updPoints");
    spin.UpClick();
    EXPECT_EQ(Text(f, "Points"), "2100");
    spin.UpClick();
    EXPECT_EQ(Text(f, "Points"), "2150");
    TypeRow(f, "Points", "50");
    spin.DownClick();
    EXPECT_EQ(Text(f, "Points"), "8");
    Press(f, "cmdOK");
  };
  SegmentParameters p;
  insert().AddSine(VARIANT_TRUE, p);
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Sine:8"});
}

TEST_F(SegmentDialog, APreviewThatTakesNoSegmentSwitchesTheRowsOff) {
  // The preview shows the display length: 5 points are no room, so no segment is built.
  host.displayLength = 5;
  window.view->docWidth = false;
  ui.driver->on["frmAddWaveform"] = [this](Form& f) {
    EXPECT_FALSE(Preview());
    for (const char* row : {"Amplitude", "Offset", "Cycles", "Phase", "DutyCycle"})
      EXPECT_FALSE(Field(f, row).Enabled()) << row;
    Press(f, "cmdOK");
  };
  SegmentParameters p;
  insert().AddSquare(VARIANT_TRUE, p);
  // OK still reports 1 although there is no segment, so the exit status alone does not tell a
  // caller that there is something to insert.
  EXPECT_EQ(dialog().ExitStatus(), 1);
  EXPECT_TRUE(WithDocument::PointsOf(doc).empty());
}

TEST_F(SegmentDialog, TheCloseBoxInsertsNothing) {
  // Unloads the form with the reason that the close box gives, instead of pressing a button.
  ui.driver->on["frmAddWaveform"] = [](Form& f) { f.Unload(vbFormControlMenu); };
  SegmentParameters p;
  insert().AddNoise(VARIANT_TRUE, p);
  EXPECT_EQ(dialog().ExitStatus(), 0);
  EXPECT_TRUE(WithDocument::PointsOf(doc).empty());
  // The next use loads the dialog again, its kinds listed once.
  ui.driver->on["frmAddWaveform"] = [](Form& f) {
    EXPECT_EQ(Ctl<ComboBox>(f, "cboWfNames").ListCount(), 9);
    Press(f, "cmdOK");
  };
  insert().AddNoise(VARIANT_TRUE, p);
  EXPECT_EQ(SegmentNames(doc), std::vector<std::string>{"Noise:2000"});
  // One localization for each load: the close box unloaded the form, so the second use had to load
  // it again.
  EXPECT_EQ(host.localized, 2);
}

}  // namespace
