// The wave view's error reporting and how views find their resource object.
#include "view_errors.h"
#include "view_test_support.h"

namespace {

// Answers Resource with a failure, so that the fallback class is tried.
class NoResourceManager : public TestManager {
 public:
  HRESULT get_Resource(IVlrResource**) override { return E_FAIL; }
};

TEST(ViewErrors, ReportErrorFormatsTheViewsTextOnlyWithAView) {
  VlrViewData model;
  TestView view{&model};
  // Error information is kept per thread, so text left by earlier code could otherwise be mistaken
  // for this call's.
  ClearErrorText();
  EXPECT_EQ(E_INVALIDARG, ReportError(&view, view.resource, 3004, GUID_NULL, E_INVALIDARG, {LONG{-3}}));
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands the object over and empties the thread's slot, so text, GUID and help
  // context must all be read from this one object.
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  CComBSTR text;
  info->GetDescription(&text);
  EXPECT_EQ(u"Number of X grid lines specified [-3] is negative", std::u16string(text.view()));
  GUID iid{};
  info->GetGUID(&iid);
  EXPECT_EQ(GUID_NULL, iid);
  // Starts at 7 so that the 0 expected below can only come from GetHelpContext.
  DWORD context = 7;
  info->GetHelpContext(&context);
  EXPECT_EQ(0u, context);

  // With the view or the resource null the given HRESULT still comes back, but no text is set. The
  // slot was emptied above, so an empty string proves it.
  EXPECT_EQ(E_FAIL, ReportError(nullptr, view.resource, 3004, GUID_NULL, E_FAIL, {LONG{1}}));
  EXPECT_EQ(u"", TakeErrorText());
  EXPECT_EQ(E_FAIL, ReportError(&view, nullptr, 3004, GUID_NULL, E_FAIL, {LONG{1}}));
  EXPECT_EQ(u"", TakeErrorText());
}

TEST(ViewErrors, ResourceObjectComesFromTheManagerOrTheFallbackClass) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    // A made-up address that is only compared, never dereferenced: with no manager the call
    // succeeds and leaves the out pointer alone.
    IVlrResource* untouched = reinterpret_cast<IVlrResource*>(0x1234);
    EXPECT_EQ(S_OK, GetResourceObject(nullptr, CLSID_VlrResourceUS, &untouched));
    EXPECT_EQ(reinterpret_cast<IVlrResource*>(0x1234), untouched);

    CComObject<TestManager>* manager = nullptr;
    ASSERT_EQ(S_OK, CComObject<TestManager>::CreateInstance(&manager));
    CComPtr<IVlrWaveformManager> keep = manager;
    manager->resource = MakeTestObject<TestResource, IVlrResource>();
    CComPtr<IVlrResource> got;
    EXPECT_EQ(S_OK, GetResourceObject(manager, CLSID_VlrResourceUS, &got));
    EXPECT_EQ(manager->resource, got);

    // Nothing is registered in the test's registry: the fallback's own failure is the answer.
    CComObject<NoResourceManager>* none = nullptr;
    ASSERT_EQ(S_OK, CComObject<NoResourceManager>::CreateInstance(&none));
    CComPtr<IVlrWaveformManager> keepNone = none;
    CComPtr<IVlrResource> fallback;
    // The manager's own failure is E_FAIL, so this different code shows that the fallback class
    // was really tried.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, GetResourceObject(none, CLSID_VlrResourceUS, &fallback));
    EXPECT_FALSE(fallback);
  }
  CoUninitialize();
}

}  // namespace
