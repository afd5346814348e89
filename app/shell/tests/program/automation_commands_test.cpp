// Application.Math and Edit.InsertSegment as an automation client reaches them: late bound, by
// name through GetIDsOfNames and Invoke, with its variables passed by reference as a client's
// own variables are.
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "standard_controls.h"

#include "program_fixture.h"

using namespace program_test;

namespace {

// What a client can learn from one late bound call. hr starts as a failure so that an unfinished
// call can't pass for a good one; source, description and scode are filled when Invoke reports an
// exception.
struct LateCall {
  HRESULT hr = E_FAIL;
  CComVariant result;
  std::u16string source, description;
  SCODE scode = S_OK;
};

// GetIDsOfNames takes non-const strings, hence the cast. An unknown name records a test failure
// and the caller goes on with whatever id was left, at first DISPID_UNKNOWN.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << to_utf8(name);
  return id;
}

// args in the caller's order; a put passes its last argument as the value.
LateCall Call(IDispatch* d, const char16_t* name, WORD flags, std::vector<VARIANT> args = {}) {
  LateCall r;
  // DISPPARAMS holds arguments last to first, so {dialog, points} is passed as points, dialog. The
  // VARIANTs are copied as plain structures: a by-reference argument still points at the caller's
  // variable, and nothing here clears it.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property put must name its value DISPID_PROPERTYPUT, and named arguments come first in the
  // array. After the reversal the caller's last argument is in that place. The id is declared
  // outside this block because Invoke reads it through the pointer.
  if (flags & DISPATCH_PROPERTYPUT) {
    dp.rgdispidNamedArgs = &put;
    dp.cNamedArgs = 1;
  }
  EXCEPINFO ex{};
  UINT argErr = 0;
  r.hr = d->Invoke(IdOf(d, name), IID_NULL, 0, flags, &dp, &r.result, &ex, &argErr);
  if (r.hr == DISP_E_EXCEPTION) {
    r.scode = ex.scode;
    if (ex.bstrSource) r.source = ex.bstrSource;
    if (ex.bstrDescription) r.description = ex.bstrDescription;
  }
  // The strings in EXCEPINFO belong to the caller, who frees them after copying. SysFreeString
  // accepts null, so no test is needed when there was no exception.
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  return r;
}

// Reads a member that yields another object. The CComPtr takes a reference of its own before the
// result VARIANT releases its reference, so the object outlives this call. Another result type
// records a failure and gives null, which SetUp checks.
CComPtr<IDispatch> Object(IDispatch* d, const char16_t* name, WORD flags = DISPATCH_PROPERTYGET) {
  LateCall r = Call(d, name, flags);
  EXPECT_EQ(r.hr, S_OK) << to_utf8(name);
  EXPECT_EQ(r.result.vt, VT_DISPATCH) << to_utf8(name);
  return r.result.vt == VT_DISPATCH ? CComPtr<IDispatch>(r.result.pdispVal) : nullptr;
}

// A client's variables, passed by reference.
VARIANT RefBool(VARIANT_BOOL* v) {
  // The VARIANT holds just the address, so the variable must outlive the call and shows afterwards
  // what the callee wrote into it. The same holds for the helpers below.
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_BOOL;
  a.pboolVal = v;
  return a;
}
VARIANT RefLong(LONG* v) {
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_I4;
  a.plVal = v;
  return a;
}
VARIANT RefDouble(double* v) {
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_R8;
  a.pdblVal = v;
  return a;
}
// A script's variable: a VARIANT of its own, by reference.
VARIANT RefVariant(VARIANT* v) {
  // Through this extra level the callee can change the type as well as the value: a variable
  // holding the string "500" comes back as a VT_I4 of 500.
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_VARIANT;
  a.pvarVal = v;
  return a;
}

// Copies the document's samples out of the SAFEARRAY. Its bounds are inclusive, and the starting
// values 0 and -1 make the loop run zero times if they can't be read. A result that isn't an
// array, as well as an empty one, gives an empty vector.
std::vector<LONG> Points(frmDocument& doc) {
  CComVariant v;
  doc.DocumentData()->get_Points(&v);
  std::vector<LONG> out;
  if (!(v.vt & VT_ARRAY)) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    LONG x = 0;
    SafeArrayGetElement(v.parray, &i, &x);
    out.push_back(x);
  }
  return out;
}

// Gives the name of the next undo step, or an empty string when there is nothing to undo. The
// tests use it to see both which command was recorded and that none was.
std::string UndoName(frmDocument& doc) {
  CComBSTR action;
  VARIANT_BOOL can = VARIANT_FALSE;
  EXPECT_EQ(doc.DocumentData()->get_CanUndo(&action, &can), S_OK);
  if (can == VARIANT_FALSE) return "";
  return action.m_str ? to_utf8(std::u16string_view(action.m_str, action.Length())) : "";
}

// Starts the program for each test and fetches Edit, InsertSegment and Math through late bound
// calls, so the tests enter by the same path as a client. app_ is a plain pointer that holds no
// reference.
class AutomationCommands : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Start();
    app_ = static_cast<_Application*>(&App());
    edit_ = Object(app_, u"Edit");
    ASSERT_TRUE(edit_);
    insert_ = Object(edit_, u"InsertSegment", DISPATCH_METHOD);
    math_ = Object(app_, u"Math");
    ASSERT_TRUE(insert_ && math_);
  }
  void TearDown() override {
    // The client's references are given up before the base fixture takes the program down.
    math_ = nullptr;
    insert_ = nullptr;
    edit_ = nullptr;
    ProgramTest::TearDown();
  }
  // A sine of `points` through the face, the document's undo cleared after it.
  void Sine(LONG points) {
    // points is this function's own copy, so the count written back doesn't reach the caller.
    // Clearing the undo list lets a test treat the next recorded step as its own.
    VARIANT_BOOL dialog = VARIANT_FALSE;
    ASSERT_EQ(Call(insert_, u"AddSine", DISPATCH_METHOD, {RefBool(&dialog), RefLong(&points)}).hr, S_OK);
    ASSERT_EQ(Active().DocumentData()->ClearUndoRedo(), S_OK);
  }

  IDispatch* app_ = nullptr;
  CComPtr<IDispatch> edit_, insert_, math_;
};

}  // namespace

TEST_F(AutomationCommands, AddMembersInsertTheirSegmentWriteBackPointsAndMakeOneUndoStep) {
  // The document shows 16000 points; each case starts on the empty document.
  VARIANT_BOOL no = VARIANT_FALSE;
  // These variables are declared before the table because its rows store their addresses. 20000 is
  // more than the 16000 points there is room for, so its write-back is visible.
  LONG asked = 20000, dcPoints = 100;
  double dcOffset = -0.25, amplitude = 0.5;
  CComVariant scriptPoints(u"500");
  struct Case {
    const char16_t* member;
    std::vector<VARIANT> args;
    size_t inserted;
    std::function<void()> writtenBack;
  } cases[] = {
      {u"AddSine", {RefBool(&no)}, 2000, [] {}},
      {u"AddSine", {RefBool(&no), RefLong(&asked)}, 16000, [&] { EXPECT_EQ(asked, 16000); }},
      {u"AddSquare",
       {RefBool(&no), RefVariant(&scriptPoints), RefDouble(&amplitude)},
       500,
       [&] {
         // The script variable went in as a string and must come back as a number.
         EXPECT_EQ(scriptPoints.vt, VT_I4);
         EXPECT_EQ(scriptPoints.lVal, 500);
         const std::vector<LONG> p = Points(Active());
         // Half of the largest LONG, 2147483647, is 1073741823.5, and the fraction is dropped.
         EXPECT_EQ(*std::max_element(p.begin(), p.end()), 1073741823);
       }},
      {u"AddDC",
       {RefBool(&no), RefLong(&dcPoints), RefDouble(&dcOffset)},
       100,
       [&] {
         EXPECT_EQ(dcPoints, 100);
         // An offset of -0.25 gives -536870911.75, cut toward zero to -536870911 for all 100
         // points.
         EXPECT_EQ(Points(Active()), std::vector<LONG>(100, -536870911));
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.member));
    // Each row depends on the undo of the row before it having emptied the document.
    ASSERT_EQ(Active().WaveformLength(), 0);
    ASSERT_EQ(Call(insert_, c.member, DISPATCH_METHOD, c.args).hr, S_OK);
    EXPECT_EQ(Points(Active()).size(), c.inserted);
    c.writtenBack();
    EXPECT_EQ(UndoName(Active()), "Add Segment");
    // A single Undo has to bring back the empty document; if the insertion had been recorded in
    // several steps, points would remain.
    ASSERT_EQ(Call(edit_, u"Undo", DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(Active().WaveformLength(), 0) << "more than one undo step";
  }
  EXPECT_TRUE(answerer_->kinds.empty()) << "a box or dialog was shown";
}

TEST_F(AutomationCommands, RoomAndSelectionDecideThePointsWrittenBack) {
  Sine(1000);
  // Starts at a value that can't be a real room, so the 15000 below, 16000 less the sine's 1000,
  // must have been written by the call.
  LONG room = -1;
  LateCall can = Call(insert_, u"CanAddWaveform", DISPATCH_PROPERTYGET, {RefLong(&room)});
  ASSERT_EQ(can.hr, S_OK);
  EXPECT_EQ(can.result.vt, VT_BOOL);
  EXPECT_EQ(can.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(room, 15000);

  // A selection of 100 points is replaced by a segment of exactly that size.
  ASSERT_EQ(Active().View()->SetSelection(100, 199), S_OK);
  const std::vector<LONG> before = Points(Active());
  VARIANT_BOOL no = VARIANT_FALSE;
  LONG points = 5000;
  ASSERT_EQ(Call(insert_, u"AddTriangle", DISPATCH_METHOD, {RefBool(&no), RefLong(&points)}).hr, S_OK);
  EXPECT_EQ(points, 100);
  const std::vector<LONG> after = Points(Active());
  ASSERT_EQ(after.size(), 1000u);
  // The samples on both sides of the selection must stay identical, while those at 100 to 199 must
  // differ.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 100, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 200, before.end(), after.begin() + 200));
  EXPECT_NE(std::vector<LONG>(after.begin() + 100, after.begin() + 200),
            std::vector<LONG>(before.begin() + 100, before.begin() + 200));
}

TEST_F(AutomationCommands, WithTheDialogTheUserSeesTheRoomAndOkInsertsIt) {
  Sine(4000);
  std::string shownPoints;
  // The answer is queued before the call, because AddSine doesn't return until its dialog is
  // closed. The function runs while the form is open, reads the offered count and clicks the real
  // OK button.
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(form.Name(), "frmAddWaveform");
    shownPoints = dynamic_cast<vlr::forms::TextBox&>(form.Controls()("txtPoints")).Text();
    QTest::mouseClick(form.Controls()("cmdOK").widget(), Qt::LeftButton);
    return IDOK;
  });
  VARIANT_BOOL yes = VARIANT_TRUE;
  LONG points = 20000;
  ASSERT_EQ(Call(insert_, u"AddSine", DISPATCH_METHOD, {RefBool(&yes), RefLong(&points)}).hr, S_OK);
  // The document has 4000 of 16000 points, so the 20000 asked for is cut to 12000. The dialog
  // already shows the reduced number.
  EXPECT_EQ(points, 12000);
  EXPECT_EQ(shownPoints, "12000");
  EXPECT_EQ(Active().WaveformLength(), 16000);
  EXPECT_EQ(UndoName(Active()), "Add Segment");

  // Cancel inserts nothing.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
    QTest::mouseClick(form.Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDCANCEL;
  });
  // The document is full now. The selection gives the second insertion something to replace, so
  // unchanged points are the work of Cancel and not of missing room.
  ASSERT_EQ(Active().View()->SetSelection(0, 99), S_OK);
  const std::vector<LONG> kept = Points(Active());
  points = 50;
  ASSERT_EQ(Call(insert_, u"AddSine", DISPATCH_METHOD, {RefBool(&yes), RefLong(&points)}).hr, S_OK);
  EXPECT_EQ(Points(Active()), kept);
}

TEST_F(AutomationCommands, MathCommandsChangeTheDocumentInOneUndoStep) {
  Sine(2000);
  const std::vector<LONG> sine = Points(Active());
  ASSERT_EQ(Active().View()->SetSelection(0, 999), S_OK);
  LateCall can = Call(math_, u"CanDoMath", DISPATCH_PROPERTYGET);
  ASSERT_EQ(can.hr, S_OK);
  EXPECT_EQ(can.result.boolVal, VARIANT_TRUE);

  ASSERT_EQ(Call(math_, u"Invert", DISPATCH_METHOD).hr, S_OK);
  const std::vector<LONG> inverted = Points(Active());
  ASSERT_EQ(inverted.size(), 2000u);
  // Samples from the start, middle and end of the selection are negated; the check below shows
  // that the second thousand is untouched.
  for (size_t i : {0u, 250u, 500u, 999u}) EXPECT_EQ(inverted[i], -sine[i]) << i;
  EXPECT_TRUE(std::equal(sine.begin() + 1000, sine.end(), inverted.begin() + 1000));
  EXPECT_EQ(UndoName(Active()), "Replace");
  ASSERT_EQ(Call(edit_, u"Undo", DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(Points(Active()), sine);

  // A window over the whole waveform, its operation passed by reference as a client's variable.
  VARIANT raised;
  VariantInit(&raised);
  // The operation is passed as a reference to a LONG, so the command has to look through the
  // reference to find it.
  LONG op = Math_WindowRaisedCosine;
  raised = RefLong(&op);
  ASSERT_EQ(Call(math_, u"Windowing", DISPATCH_METHOD, {raised}).hr, S_OK);
  const std::vector<LONG> windowed = Points(Active());
  ASSERT_EQ(windowed.size(), 2000u);
  // A raised cosine window falls to zero at both ends, so the first and last samples must be 0.
  EXPECT_EQ(windowed.front(), 0);
  EXPECT_EQ(windowed.back(), 0);
  EXPECT_EQ(UndoName(Active()), "Replace");

  // ExpandToFit: the view shows the document alone, or the display length of points.
  struct Case {
    // put is the value written to the property, fits is what the view must report afterwards, and
    // a shown of -1 means that the number of points isn't checked for that row.
    VARIANT_BOOL put;
    VARIANT_BOOL fits;
    LONG shown;
  } cases[] = {{VARIANT_TRUE, VARIANT_TRUE, -1}, {VARIANT_FALSE, VARIANT_FALSE, 16000}};
  for (const Case& c : cases) {
    VARIANT_BOOL v = c.put;
    ASSERT_EQ(Call(math_, u"ExpandToFit", DISPATCH_PROPERTYPUT, {RefBool(&v)}).hr, S_OK);
    LateCall got = Call(math_, u"ExpandToFit", DISPATCH_PROPERTYGET);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.result.boolVal, c.put);
    VARIANT_BOOL fits = VARIANT_FALSE;
    Active().View()->get_DisplayWidthEqualsDocWidth(&fits);
    EXPECT_EQ(fits, c.fits);
    if (c.shown > 0) {
      LONG shown = 0;
      Active().View()->get_DisplayNumPoints(&shown);
      EXPECT_EQ(shown, c.shown);
    }
  }
  EXPECT_TRUE(answerer_->kinds.empty()) << "a box or dialog was shown";
}

TEST_F(AutomationCommands, AFilterOperationOutsideItsRangeIsReportedAndChangesNothing) {
  Sine(2000);
  const std::vector<LONG> sine = Points(Active());
  // The answer must be waiting before the call, since the error box opens during it.
  answerer_->ThenButton(IDOK);
  LONG op = 3;
  // The client still gets S_OK: the error goes to the user in the reporter's box, which names
  // Math.Filter(), and not back through the call.
  ASSERT_EQ(Call(math_, u"Filter", DISPATCH_METHOD, {RefLong(&op)}).hr, S_OK);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_NE(answerer_->boxes[0].text.find("Math.Filter()"), std::string::npos) << answerer_->boxes[0].text;
  EXPECT_EQ(Points(Active()), sine);
  // Sine cleared the undo list, so an empty name shows that the refused filter recorded no step.
  EXPECT_EQ(UndoName(Active()), "");
}

TEST_F(AutomationCommands, ACallAfterTheProgramReleasedItsCommandsFailsThroughExcepinfo) {
  // The program ends while the client still holds math_ and insert_. The objects stay alive
  // through those references and must answer with an error.
  Stop();
  struct Case {
    IDispatch* object;
    const char16_t* member;
    WORD flags;
    const char16_t* source;
  } cases[] = {
      {math_, u"Invert", DISPATCH_METHOD, u"Vlr81470App.CMath"},
      {math_, u"CanDoMath", DISPATCH_PROPERTYGET, u"Vlr81470App.CMath"},
      {insert_, u"CanAddWaveform", DISPATCH_PROPERTYGET, u"Vlr81470App.CInsertSegment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.member));
    LateCall r = Call(c.object, c.member, c.flags);
    // Invoke itself returns the general exception code; the actual reason, RPC_E_DISCONNECTED, is
    // in the scode, and the source names the class that was called.
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, RPC_E_DISCONNECTED);
    EXPECT_EQ(r.source, c.source);
    EXPECT_NE(r.description.find(u"disconnected"), std::u16string::npos);
  }
}
