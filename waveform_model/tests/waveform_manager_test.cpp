/*
 * Drives one waveform manager through its COM interface and checks the shared objects it hands
 * out, its language changes, and the texts that reach callers as error descriptions and undo
 * names. The base fixture starts COM and leaves building the manager to Make, so a test can
 * register modules first and have them in place at construction. LanguageChange does this for
 * three modules and then connects a CountrySink that counts change events. Its helpers read the
 * country code, the resource object and the resulting texts separately, so a change applied only
 * in part shows up. Teardown runs the other way: sink, manager, then COM.
 */
#include <functional>
#include <memory>

#include "errorinfo.h"
#include "generated_segments.h"
#include "segment_test_support.h"
#include "waveform_manager.h"
#include "clipboard.h"
#include "window.h"
// After the runtime's headers: the process headers it pulls in define names they use.
#include "regsvr_runner.h"

namespace {

// Counts the manager's change events. The IDispEventImpl base supplies DispEventAdvise and
// DispEventUnadvise, and the events interface supplies the method to override. The sink is a plain
// member or local, so it must be unadvised while both it and the manager still exist.
class CountrySink : public IDispEventImpl<CountrySink, _IVlrWaveformManagerEventsHandler>,
                    public _IVlrWaveformManagerEventsHandler {
 public:
  HRESULT CountryCodeChanged() override {
    ++changes;
    return S_OK;
  }
  // Grows by one for each event received, so a test can tell one notification from none or from a
  // repeated one.
  int changes = 0;
};

// Reads the text of the thread's current COM error object. GetErrorInfo hands the object over and
// clears it, so call this straight after the failing call and once per failure: a second call
// without a new error gives an empty string.
std::u16string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  CComBSTR text;
  info->GetDescription(&text);
  return std::u16string(text.view());
}

// The manager as its singleton factory keeps it: one object that references never destroy.
class WaveformManagerTest : public ::testing::Test {
 protected:
  // SUCCEEDED rather than S_OK, because CoInitialize answers S_FALSE when the thread has already
  // been initialized, which still has to be balanced by CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    // The manager goes first, so that whatever COM objects it holds are released while COM is
    // still running.
    object.reset();
    CoUninitialize();
  }
  // Kept apart from SetUp because registration has to come before construction in some tests.
  // CComObjectGlobal runs FinalConstruct in its own constructor and cannot return the result, so
  // it is read from m_hResFinalConstruct. The interface pointer is then taken from the global
  // g_pWaveformManager rather than from the object, which also checks that construction published
  // it.
  void Make() {
    object = std::make_unique<CComObjectGlobal<CVlrWaveformManager>>();
    ASSERT_EQ(S_OK, object->m_hResFinalConstruct);
    manager = g_pWaveformManager;
    ASSERT_TRUE(manager);
  }
  std::unique_ptr<CComObjectGlobal<CVlrWaveformManager>> object;
  // Borrowed without a reference. It is valid from Make until TearDown resets the object.
  IVlrWaveformManager* manager = nullptr;
};

TEST_F(WaveformManagerTest, AFreshManagerWithoutTheLibraryRegistered) {
  Make();
  EXPECT_EQ(g_pWaveformManagerObject, static_cast<CVlrWaveformManager*>(object.get()));
  LONG country = 0;
  ASSERT_EQ(S_OK, manager->get_CountryCode(&country));
  EXPECT_EQ(9, country);
  CComPtr<IVlrResource> resource;
  ASSERT_EQ(S_OK, manager->get_Resource(&resource));
  // A missing resource object is reported as success with a null pointer, so callers have to test
  // the pointer and not just the HRESULT.
  EXPECT_FALSE(resource);
  // The null-argument codes differ by property: Resource and CountryCode answer E_INVALIDARG,
  // while Math and WaveDataList answer E_POINTER.
  EXPECT_EQ(E_INVALIDARG, manager->get_Resource(nullptr));
  EXPECT_EQ(E_INVALIDARG, manager->get_CountryCode(nullptr));
  EXPECT_EQ(E_POINTER, manager->get_Math(nullptr));
  EXPECT_EQ(E_POINTER, manager->get_WaveDataList(nullptr));

  CComPtr<IVlrWaveMath> math1, math2;
  ASSERT_EQ(S_OK, manager->get_Math(&math1));
  ASSERT_EQ(S_OK, manager->get_Math(&math2));
  ASSERT_TRUE(math1);
  // Equal pointers show that repeated reads give the same object and not a new one for each call.
  EXPECT_EQ(math1.get(), math2.get());
  CComPtr<IVlrWaveDataList> list1, list2;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list1));
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list2));
  ASSERT_TRUE(list1);
  EXPECT_EQ(list1.get(), list2.get());
  CComPtr<IVlrWaveformManager> parent;
  ASSERT_EQ(S_OK, list1->get_Parent(&parent));
  EXPECT_EQ(manager, parent.get());

  CComPtr<IVlrSegmentsInfo> info1, info2;
  ASSERT_EQ(S_OK, manager->get_SegmentsInfo(&info1));
  ASSERT_EQ(S_OK, manager->get_SegmentsInfo(&info2));
  EXPECT_EQ(info1.get(), info2.get());
}

TEST_F(WaveformManagerTest, AFailedLanguageChangeKeepsTheLanguageInEffect) {
  Make();
  CountrySink sink;
  ASSERT_EQ(S_OK, sink.DispEventAdvise(manager));
  // 9 is already in effect, so the put succeeds without needing a locale manager and raises no
  // event.
  EXPECT_EQ(S_OK, manager->put_CountryCode(9));
  EXPECT_EQ(0, sink.changes);

  // No locale manager is registered here.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second attempt is the real check. Had the first failure stored 1 as the current code,
    // this put would look like a repeat of the language in effect and return S_OK, as the put of 9
    // did above.
    HRESULT hr = manager->put_CountryCode(1);
    EXPECT_TRUE(FAILED(hr)) << attempt;
    EXPECT_EQ(u"Unable to create an instance of the Resource Manager object", ErrorDescription());
    LONG country = 0;
    ASSERT_EQ(S_OK, manager->get_CountryCode(&country));
    EXPECT_EQ(9, country);
  }
  EXPECT_EQ(0, sink.changes);
  sink.DispEventUnadvise(manager);
}

TEST_F(WaveformManagerTest, ACutWhoseCopyFailsDeletesNothing) {
  Make();
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComBSTR name(u"Wave");
  CComPtr<IVlrWaveData> doc;
  ASSERT_EQ(S_OK, list->NewWaveData(name, VARIANT_TRUE, &doc));
  ASSERT_EQ(S_OK, doc->put_Points(PointsVariant({1, 2, 3, 4})));
  // Another window holds the clipboard open, so nothing reaches it.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"ClipboardHolder";
  RegisterClassW(&wc);
  HWND holder = CreateWindowExW(0, u"ClipboardHolder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The clipboard can be open for one window at a time, so while the holder has it the document's
  // own attempt to open it fails.
  ASSERT_TRUE(OpenClipboard(holder));
  HRESULT copied = doc->Copy(1, 3);
  EXPECT_EQ(CLIPBRD_E_CANT_OPEN, copied);
  // Cut has to pass on the very error Copy gave for the same range, which ties its failure to the
  // copy step.
  EXPECT_EQ(copied, doc->Cut(1, 3));
  // Closed before the next ASSERT, which could leave the test early with the clipboard still held.
  CloseClipboard();
  DestroyWindow(holder);
  CComVariant points;
  ASSERT_EQ(S_OK, doc->get_Points(&points));
  // All four points must remain. A cut that deleted its range before finding out that the copy had
  // failed would leave fewer.
  EXPECT_EQ((std::vector<LONG>{1, 2, 3, 4}), PointsOf(&points));
}

TEST_F(WaveformManagerTest, WithTheLibraryRegisteredTextsComeFromItsResources) {
  // Has to run before Make: the test without registration gets a null resource from the same
  // getter, and here it must not be null.
  ASSERT_EQ(0, vlr::testing::regsvr({vlr::testing::module_path("VlrWaveformEditor.so")}).status);
  Make();
  CComPtr<IVlrResource> resource;
  ASSERT_EQ(S_OK, manager->get_Resource(&resource));
  ASSERT_TRUE(resource);
  LONG country = 0;
  ASSERT_EQ(S_OK, manager->get_CountryCode(&country));
  EXPECT_EQ(9, country);

  // The document's own edits are named from the resources; errors carry their texts.
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComBSTR name(u"Wave");
  CComPtr<IVlrWaveData> doc;
  ASSERT_EQ(S_OK, list->NewWaveData(name, VARIANT_TRUE, &doc));
  ASSERT_EQ(S_OK, doc->Replace(0, 0, PointsVariant({1, 2, 3})));
  CComBSTR action;
  VARIANT_BOOL can = VARIANT_FALSE;
  ASSERT_EQ(S_OK, doc->get_CanUndo(&action, &can));
  EXPECT_EQ(VARIANT_TRUE, can);
  EXPECT_EQ(u"Replace", action.view());
  CComPtr<IVlrWaveformManager> parent;
  ASSERT_EQ(S_OK, doc->get_Parent(&parent));
  EXPECT_EQ(manager, parent.get());

  // The collection's own edits are named from the same resources.
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, doc->get_Segments(&segments));
  // Pairs an edit with the undo name it should leave. The rows run in order on one collection, so
  // Replace and Remove at position 1 act on what the rows before them left there. The lambdas hold
  // segments by reference and so must run while it is in scope.
  struct Named {
    std::function<HRESULT()> edit;
    const char16_t* action;
  } named[] = {
      {[&] { return segments->Add(1, MakeObject<CVlrSineSegment, IVlrInsertableSegment>()); }, u"Add Segment"},
      {[&] { return segments->Replace(1, MakeObject<CVlrSquareSegment, IVlrInsertableSegment>()); },
       u"Replace Segment"},
      {[&] { return segments->Remove(1); }, u"Remove Segment"},
      {[&] { return segments->RemoveAll(); }, u"Remove All Segments"},
  };
  for (const Named& c : named) {
    ASSERT_EQ(S_OK, c.edit()) << to_utf8(c.action);
    CComBSTR step;
    VARIANT_BOOL undoable = VARIANT_FALSE;
    // CanUndo is asked after each edit because it names the latest step; a later edit would hide
    // this one's name.
    ASSERT_EQ(S_OK, doc->get_CanUndo(&step, &undoable));
    EXPECT_EQ(VARIANT_TRUE, undoable);
    EXPECT_EQ(c.action, step.view());
  }

  CComPtr<IVlrWaveMath> math;
  ASSERT_EQ(S_OK, manager->get_Math(&math));
  struct Case {
    const char16_t* code;
    const char16_t* text;
  } cases[] = {{u"avg", u"Unknown binary operator"}};
  for (const Case& c : cases) {
    CComBSTR code(c.code);
    VARIANT_BOOL overflow;
    CComVariant out;
    // The HRESULT is the general DISP_E_EXCEPTION for each bad operator here, so only the
    // description tells the failures apart.
    EXPECT_EQ(DISP_E_EXCEPTION,
              math->Binary(code, PointsVariant({1}), PointsVariant({1}), static_cast<VlrMathOptions>(0), &overflow, &out));
    EXPECT_EQ(c.text, ErrorDescription());
  }
  CComBSTR sqrt(u"sqrt"), cubic(u"cubic");
  CComVariant out1, out2;
  EXPECT_EQ(DISP_E_EXCEPTION, math->Unary(sqrt, PointsVariant({1}), &out1));
  EXPECT_EQ(u"Unknown unary operator", ErrorDescription());
  EXPECT_EQ(DISP_E_EXCEPTION, math->Interpolate(cubic, PointsVariant({1, 2}), 3, &out2));
  EXPECT_EQ(u"OpCode error", ErrorDescription());
  CComVariant out3;
  // A null operator with an empty variant gives the argument text, unlike the unknown name above,
  // which gives the operator code text.
  EXPECT_EQ(DISP_E_EXCEPTION, math->Interpolate(nullptr, CComVariant(), 3, &out3));
  EXPECT_EQ(u"Argument error", ErrorDescription());
}

// The library, the locale manager and a fixture with German (49) and French (33, font missing)
// resource objects, all registered in the test's registry.
class LanguageChange : public WaveformManagerTest {
 protected:
  // The modules are registered before the manager is built, and the sink is connected last because
  // it needs a live manager. Tests therefore start with the event count at zero.
  void SetUp() override {
    for (const char* module : {"VlrWaveformEditor.so", "VlrLocale.so", "vlr_waveform_language_fixture.so"}) {
      auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path(module)});
      ASSERT_EQ(0, r.status) << module << ": " << r.output;
    }
    WaveformManagerTest::SetUp();
    Make();
    ASSERT_EQ(S_OK, sink.DispEventAdvise(manager));
  }
  void TearDown() override {
    // Disconnects while the manager still exists, since the base TearDown destroys it.
    sink.DispEventUnadvise(manager);
    WaveformManagerTest::TearDown();
  }

  // Uses EXPECT because the ASSERT macros return without a value and so fit only void functions. A
  // failed read yields 0, which matches no code used here.
  LONG Country() {
    LONG country = 0;
    EXPECT_EQ(S_OK, manager->get_CountryCode(&country));
    return country;
  }
  // Asks the resource object itself for its country. Comparing this with Country catches a manager
  // whose stored code and loaded object disagree. The result is 0 when there is no resource.
  LONG ResourceCountry() {
    CComPtr<IVlrResource> resource;
    EXPECT_EQ(S_OK, manager->get_Resource(&resource));
    LONG country = 0;
    if (resource) {
      EXPECT_EQ(S_OK, resource->get_CountryCode(&country));
    }
    return country;
  }
  // The text a segment's failed put reports (3506).
  static std::u16string MustBePositiveText() {
    // A new segment is refused zero cycles, and the refusal carries a text in the language in
    // effect at that moment.
    CComPtr<IVlrInsertableSegment> sine = MakeObject<CVlrSineSegment, IVlrInsertableSegment>();
    EXPECT_EQ(DISP_E_EXCEPTION, sine->put_Cycles(0.0));
    return ErrorDescription();
  }
  // The name of the undo record a Replace leaves (2910).
  std::u16string ReplaceName() {
    CComPtr<IVlrWaveDataList> list;
    EXPECT_EQ(S_OK, manager->get_WaveDataList(&list));
    CComBSTR name(u"Wave");
    CComPtr<IVlrWaveData> doc;
    EXPECT_EQ(S_OK, list->NewWaveData(name, VARIANT_TRUE, &doc));
    // EXPECT does not stop the function, so a failed creation has to leave here before the pointer
    // is used.
    if (!doc) return {};
    EXPECT_EQ(S_OK, doc->Replace(0, 0, PointsVariant({1, 2, 3})));
    CComBSTR action;
    VARIANT_BOOL can = VARIANT_FALSE;
    EXPECT_EQ(S_OK, doc->get_CanUndo(&action, &can));
    // Removes the document by name so that the next call can create "Wave" again; one test calls
    // this helper twice. The action text was already fetched.
    CComVariant key(name);
    EXPECT_EQ(S_OK, list->Remove(&key));
    return std::u16string(action.view());
  }

  CountrySink sink;
};

TEST_F(LanguageChange, ASuccessfulChangeTakesTheNewTextsAndTellsListenersOnce) {
  ASSERT_EQ(9, ResourceCountry());
  EXPECT_EQ(u"Must be positive", MustBePositiveText());

  ASSERT_EQ(S_OK, manager->put_CountryCode(49));
  EXPECT_EQ(49, Country());
  EXPECT_EQ(49, ResourceCountry());
  EXPECT_EQ(1, sink.changes);
  EXPECT_EQ(u"Muss positiv sein", MustBePositiveText());
  EXPECT_EQ(u"Ersetzen", ReplaceName());
  CComPtr<IVlrWaveMath> math;
  ASSERT_EQ(S_OK, manager->get_Math(&math));
  CComBSTR avg(u"avg");
  VARIANT_BOOL overflow;
  CComVariant out;
  EXPECT_EQ(DISP_E_EXCEPTION, math->Binary(avg, PointsVariant({1}), PointsVariant({1}),
                                           static_cast<VlrMathOptions>(0), &overflow, &out));
  EXPECT_EQ(u"Unbekannter binärer Operator", ErrorDescription());
  // An id the new object lacks gives the library's fallback, not the old language's text.
  CComPtr<IVlrInsertableSegment> sine = MakeObject<CVlrSineSegment, IVlrInsertableSegment>();
  // A second kind of failure is needed here, because the positive-value text exists in German and
  // would not show the fallback.
  EXPECT_EQ(DISP_E_EXCEPTION, sine->put_DataPoints(-1));
  EXPECT_EQ(u"Unknown Error", ErrorDescription());

  // The same code again changes nothing; going back to 9 brings the built-in texts back.
  EXPECT_EQ(S_OK, manager->put_CountryCode(49));
  EXPECT_EQ(1, sink.changes);
  // Going back is a real change and raises its own event. The count runs 1 after the first 49,
  // still 1 after the repeated 49, and 2 here.
  ASSERT_EQ(S_OK, manager->put_CountryCode(9));
  EXPECT_EQ(9, Country());
  EXPECT_EQ(2, sink.changes);
  EXPECT_EQ(u"Must be positive", MustBePositiveText());
  EXPECT_EQ(u"Replace", ReplaceName());
}

TEST_F(LanguageChange, AFailedChangeKeepsTheLanguageInEffectAndSaysWhy) {
  // Starts from 49 instead of the initial 9, so that keeping the current language can be told
  // apart from falling back to the default.
  ASSERT_EQ(S_OK, manager->put_CountryCode(49));
  ASSERT_EQ(1, sink.changes);
  // The two rows fail at different points: for 33 a resource object exists but its font is
  // missing, while for 81 there is no object at all.
  struct Case {
    LONG country;
    HRESULT hr;
    const char16_t* description;
  } cases[] = {
      {33, E_UNEXPECTED, u"Font not available for language"},
      // The locale manager's own answer when no object of the category has the country.
      {81, TYPE_E_ELEMENTNOTFOUND, u"Unable to get an interface pointer to a Resource object from the Resource Manager object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    // A second attempt at the same code tries again rather than passing as a change already made.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(c.hr, manager->put_CountryCode(c.country));
      EXPECT_EQ(c.description, ErrorDescription());
      EXPECT_EQ(49, Country());
      EXPECT_EQ(49, ResourceCountry());
    }
    EXPECT_EQ(u"Muss positiv sein", MustBePositiveText());
  }
  // Four failed puts, two for each code, leave the count at the 1 from the opening change to 49.
  EXPECT_EQ(1, sink.changes);
}

}  // namespace
