// The waveform clipboard and the clipboard segment, against the window layer's clipboard with a
// desktop side that plays another program.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "arbitrary_segment.h"
#include "clipboard.h"
#include "clipboard_segment.h"
#include "segments.h"
#include "gdi.h"
#include "messages.h"
#include "segment_test_support.h"
#include "wave_data.h"
#include "waveform_clipboard.h"
#include "waveform_manager.h"
#include "window.h"

namespace {

using vlr::win::TestDesktopClipboard;

constexpr LONG kMin = -2147483647 - 1;

class ClipboardCounter : public IDispEventImpl<ClipboardCounter, _IVlrClipboardEventsHandler>,
                         public _IVlrClipboardEventsHandler {
 public:
  HRESULT Changed() override {
    ++changed;
    return S_OK;
  }
  HRESULT Closed() override {
    ++closed;
    return S_OK;
  }
  int changed = 0;
  int closed = 0;
};

class SegmentCounter : public IDispEventImpl<SegmentCounter, _IVlrInsertableSegmentEventsHandler>,
                       public _IVlrInsertableSegmentEventsHandler {
 public:
  HRESULT Changed(LONG, LONG) override {
    ++changed;
    return S_OK;
  }
  HRESULT CheckPointPush(BSTR, BSTR, LONG) override {
    ++brackets;
    return S_OK;
  }
  int changed = 0;
  int brackets = 0;
};

// Another viewer in the chain, the way a well-behaved program keeps one.
struct OtherViewer {
  HWND next = nullptr;
  int draws = 0;
};
std::map<HWND, OtherViewer>& Viewers() {
  static std::map<HWND, OtherViewer> v;
  return v;
}
LRESULT OtherViewerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE:
      Viewers()[h].next = SetClipboardViewer(h);
      return 0;
    case WM_DRAWCLIPBOARD:
      ++Viewers()[h].draws;
      if (Viewers()[h].next) SendMessageW(Viewers()[h].next, m, w, l);
      return 0;
    case WM_CHANGECBCHAIN:
      if (reinterpret_cast<HWND>(w) == Viewers()[h].next)
        Viewers()[h].next = reinterpret_cast<HWND>(l);
      else if (Viewers()[h].next)
        SendMessageW(Viewers()[h].next, m, w, l);
      return 0;
    case WM_DESTROY:
      ChangeClipboardChain(h, Viewers()[h].next);
      return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

std::vector<BYTE> Block(std::uint32_t mark, std::uint32_t count, std::uint16_t type, const std::vector<LONG>& points) {
  std::vector<BYTE> b(15 + 4 * points.size(), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put32(0, mark);
  put32(4, count);
  put32(8, static_cast<std::uint32_t>(4 * points.size()));
  b[12] = static_cast<BYTE>(type);
  b[13] = static_cast<BYTE>(type >> 8);
  for (std::size_t i = 0; i < points.size(); ++i) put32(15 + 4 * i, static_cast<std::uint32_t>(points[i]));
  return b;
}

std::string TextOf(const std::vector<BYTE>& bytes) {
  const char* p = reinterpret_cast<const char*>(bytes.data());
  return std::string(p, strnlen(p, bytes.size()));
}

class WaveformClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    desktop = std::make_shared<TestDesktopClipboard>();
    previous = vlr::win::SetDesktopClipboard(desktop);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OtherViewerProc;
    wc.lpszClassName = u"OtherProgramViewer";
    RegisterClassW(&wc);
  }
  void TearDown() override {
    segmentImpl = nullptr;
    clipboard.Release();
    object.reset();
    for (auto& [hwnd, state] : Viewers())
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Viewers().clear();
    UnregisterClassW(u"OtherProgramViewer", nullptr);
    vlr::win::SetDesktopClipboard(previous);
    CoUninitialize();
  }
  HWND OtherWindow() {
    HWND h = CreateWindowExW(0, u"OtherProgramViewer", u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  void MakeClipboard() {
    ASSERT_EQ(S_OK, CVlrClipboard::Create(&clipboard));
    ASSERT_TRUE(clipboard);
  }
  void MakeManager() {
    object = std::make_unique<CComObjectGlobal<CVlrWaveformManager>>();
    ASSERT_EQ(S_OK, object->m_hResFinalConstruct);
    manager = g_pWaveformManager;
    ASSERT_TRUE(manager);
  }
  HWND Viewer() { return static_cast<CVlrClipboard*>(clipboard.get())->ViewerWindow(); }
  std::vector<LONG> ClipboardPoints(HRESULT expected = S_OK) {
    CComVariant v;
    EXPECT_EQ(expected, clipboard->get_Points(&v));
    return v.vt == VT_EMPTY ? std::vector<LONG>() : PointsOf(&v);
  }
  HRESULT Put(const std::vector<LONG>& points) {
    CComVariant v = PointsVariant(points);
    return clipboard->put_Points(v);
  }

  std::shared_ptr<TestDesktopClipboard> desktop;
  std::shared_ptr<vlr::win::DesktopClipboard> previous;
  CComPtr<IVlrClipboard> clipboard;
  std::unique_ptr<CComObjectGlobal<CVlrWaveformManager>> object;
  IVlrWaveformManager* manager = nullptr;
  CVlrClipboardSegment* segmentImpl = nullptr;
};

TEST_F(WaveformClipboardTest, AWriteGivesOtherProgramsTheBlockAndTheTextRenderedWhenAsked) {
  MakeClipboard();
  ASSERT_EQ(S_OK, Put({0, 2147483647, -2147483647}));
  EXPECT_EQ(GetClipboardOwner(), Viewer());
  EXPECT_EQ(desktop->published_mimes(), (std::vector<std::string>{"application/x-vlr-VlrVOV001", "text/plain"}));
  const std::vector<BYTE> expected = {0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80};
  EXPECT_EQ(desktop->Read("application/x-vlr-VlrVOV001"), expected);
  EXPECT_EQ(ClipboardPoints(), (std::vector<LONG>{0, 2147483647, -2147483647}));

  // The text exists only once a reader asks for it: first through another window of ours...
  HWND reader = OtherWindow();
  ASSERT_TRUE(OpenClipboard(reader));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, nullptr);
  const char* text = static_cast<const char*>(GlobalLock(h));
  EXPECT_EQ(std::string(text, strnlen(text, GlobalSize(h))), "0\r\n1\r\n-1\r\n");
  GlobalUnlock(h);
  ASSERT_TRUE(CloseClipboard());
  // ...and by another program, for a fresh write.
  ASSERT_EQ(S_OK, Put({1073741824, -536870912}));
  EXPECT_EQ(TextOf(desktop->Read("text/plain")), "0.5\r\n-0.25\r\n");
}

TEST_F(WaveformClipboardTest, AnotherProgramsTextReadsAsPoints) {
  MakeClipboard();
  struct Case {
    std::string text;
    std::vector<LONG> points;
  };
  const Case cases[] = {
      {"0.5 -0.25\r\n1e-1\r\n", {1073741824, -536870912, 214748364}},
      {"abc\t2\n-2", {0, 2147483647, kMin}},
      {"  1\r\n-1  ", {2147483647, kMin}},
      {" \r\n\t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(TestDesktopClipboard::WriteText(c.text));
    EXPECT_EQ(ClipboardPoints(), c.points);
  }
}

TEST_F(WaveformClipboardTest, AnotherProgramsBlocksAreCheckedAgainstTheirRealSize) {
  MakeClipboard();
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    std::vector<LONG> points;
  };
  const Case cases[] = {
      {"good", Block(0x00010001, 2, 3, {7, kMin}), {7, kMin}},
      {"one point short", Block(0x00010001, 3, 3, {7, 8}), {}},
      // 15 + 4 x 0xFFFFFFFF wraps to 11 in 32 bits.
      {"count wrapping", Block(0x00010001, 0xFFFFFFFFu, 3, {7, 8}), {}},
      {"beyond the point cap", Block(0x00010001, (1u << 24) + 1, 3, {7}), {}},
      {"other mark", Block(0x00010002, 1, 3, {7}), {}},
      {"other element type", Block(0x00010001, 1, 5, {7}), {}},
      {"header only", Block(0x00010001, 0, 3, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TestDesktopClipboard::WritePrivate("VlrVOV001", c.block));
    EXPECT_EQ(ClipboardPoints(), c.points);
  }
}

TEST_F(WaveformClipboardTest, WritesThatDoNotHappenLeaveAnotherProgramsContentsAlone) {
  MakeClipboard();
  ClipboardCounter sink;
  ASSERT_EQ(S_OK, sink.DispEventAdvise(clipboard));
  EXPECT_EQ(ClipboardPoints(), std::vector<LONG>());  // nothing on it yet

  ASSERT_TRUE(TestDesktopClipboard::WriteText("0.5"));
  EXPECT_EQ(sink.changed, 1);
  CComVariant none;
  EXPECT_EQ(S_FALSE, clipboard->put_Points(none));
  CComVariant zero;
  zero.vt = VT_ARRAY | VT_I4;
  zero.parray = SafeArrayCreateVector(VT_I4, 0, 0);
  EXPECT_EQ(S_FALSE, clipboard->put_Points(zero));
  CComVariant doubles;
  doubles.vt = VT_ARRAY | VT_R8;
  doubles.parray = SafeArrayCreateVector(VT_R8, 0, 2);
  EXPECT_EQ(S_FALSE, clipboard->put_Points(doubles));
  // One past the most points a document takes.
  CComVariant huge;
  huge.vt = VT_ARRAY | VT_I4;
  huge.parray = SafeArrayCreateVector(VT_I4, 0, (1u << 24) + 1);
  ASSERT_NE(huge.parray, nullptr);
  EXPECT_EQ(E_OUTOFMEMORY, clipboard->put_Points(huge));

  EXPECT_EQ(sink.changed, 1);
  EXPECT_NE(GetClipboardOwner(), Viewer());
  EXPECT_EQ(ClipboardPoints(), std::vector<LONG>{1073741824});
  sink.DispEventUnadvise(clipboard);
}

TEST_F(WaveformClipboardTest, AClipboardHeldOpenElsewhereFailsTheWriteAndKeepsItsContents) {
  MakeClipboard();
  ASSERT_EQ(S_OK, Put({5, 6}));
  HWND other = OtherWindow();
  ASSERT_TRUE(OpenClipboard(other));
  EXPECT_EQ(CLIPBRD_E_CANT_OPEN, Put({1, 2, 3}));
  EXPECT_EQ(GetOpenClipboardWindow(), other);  // still the other window's
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(ClipboardPoints(), (std::vector<LONG>{5, 6}));
  // The text another program reads: 5 and 6 times 2^-31, to six significant digits, one a line.
  const std::string text = TextOf(desktop->Read("text/plain"));
  char* end = nullptr;
  const double first = std::strtod(text.c_str(), &end);
  ASSERT_EQ(std::string(end, 2), "\r\n");
  const double second = std::strtod(end + 2, &end);
  EXPECT_EQ(std::string(end), "\r\n");
  EXPECT_NEAR(first, 5.0 / 2147483648.0, 5.0 / 2147483648.0 * 1e-5);
  EXPECT_NEAR(second, 6.0 / 2147483648.0, 6.0 / 2147483648.0 * 1e-5);
}

TEST_F(WaveformClipboardTest, OpenAndCloseNest) {
  MakeClipboard();
  EXPECT_EQ(S_OK, clipboard->Open());
  EXPECT_EQ(S_OK, clipboard->Open());
  EXPECT_EQ(S_OK, Put({9}));  // inside the caller's bracket
  EXPECT_EQ(S_OK, clipboard->Close());
  EXPECT_EQ(GetOpenClipboardWindow(), Viewer());
  EXPECT_EQ(S_OK, clipboard->Close());
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  EXPECT_EQ(S_FALSE, clipboard->Close());  // nothing open any more
  EXPECT_EQ(ClipboardPoints(), std::vector<LONG>{9});
  EXPECT_EQ(S_OK, clipboard->Empty());
  EXPECT_EQ(ClipboardPoints(), std::vector<LONG>());
}

TEST_F(WaveformClipboardTest, EveryChangeFiresOnceAndTheChainSurvivesAViewerLeaving) {
  HWND oldest = OtherWindow();
  HWND behind = OtherWindow();  // the chain: behind -> oldest
  MakeClipboard();              // and now: ours -> behind -> oldest
  ClipboardCounter sink;
  ASSERT_EQ(S_OK, sink.DispEventAdvise(clipboard));

  ASSERT_EQ(S_OK, Put({1}));
  EXPECT_EQ(sink.changed, 1);
  ASSERT_TRUE(TestDesktopClipboard::WriteText("0.25"));
  EXPECT_EQ(sink.changed, 2);
  EXPECT_EQ(Viewers()[oldest].draws, Viewers()[behind].draws);

  ASSERT_TRUE(DestroyWindow(behind));  // ours now passes on to the oldest
  const int draws = Viewers()[oldest].draws;
  ASSERT_EQ(S_OK, Put({2}));
  EXPECT_EQ(sink.changed, 3);
  EXPECT_EQ(Viewers()[oldest].draws, draws + 1);

  ASSERT_TRUE(DestroyWindow(Viewer()));
  EXPECT_EQ(sink.closed, 1);
  EXPECT_EQ(GetClipboardViewer(), oldest);
  sink.DispEventUnadvise(clipboard);
}

TEST_F(WaveformClipboardTest, AWindowsPictureJoinsThePointsOnTheClipboard) {
  MakeClipboard();
  HWND window = OtherWindow();
  ASSERT_TRUE(TestDesktopClipboard::WriteText("0.5"));
  EXPECT_EQ(S_OK, clipboard->CopyWindowAsBMP(0x7FFF0001, nullptr));  // no such window
  EXPECT_EQ(ClipboardPoints(), std::vector<LONG>{1073741824});

  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  struct Case {
    std::vector<LONG> rect;  // empty: none given
    LONG width, height;
  };
  const Case cases[] = {
      {{}, client.right, client.bottom},
      {{1, 2, 5, 9}, 4, 7},
      {{3, 3, 3, 9}, client.right, client.bottom},  // zero width: the whole client area
  };
  for (const Case& c : cases) {
    std::vector<LONG> rect = c.rect;
    EXPECT_EQ(S_OK, clipboard->CopyWindowAsBMP(static_cast<LONG>(reinterpret_cast<ULONG_PTR>(window)),
                                               rect.empty() ? nullptr : rect.data()));
    HWND reader = OtherWindow();
    ASSERT_TRUE(OpenClipboard(reader));
    HANDLE h = GetClipboardData(CF_BITMAP);
    ASSERT_NE(h, nullptr);
    BITMAP info{};
    ASSERT_NE(0, GetObject(reinterpret_cast<HGDIOBJ>(h), sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    ASSERT_TRUE(CloseClipboard());
  }
  // The owner writing next keeps the picture beside the points.
  ASSERT_EQ(S_OK, Put({3}));
  HWND reader = OtherWindow();
  ASSERT_TRUE(OpenClipboard(reader));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CVlrClipboard::PrivateFormat()));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(WaveformClipboardTest, TheManagersClipboardAndItsDocumentFollowTheClipboard) {
  MakeManager();
  EXPECT_EQ(E_POINTER, manager->get_Clipboard(nullptr));
  ASSERT_EQ(S_OK, manager->get_Clipboard(&clipboard));
  ASSERT_TRUE(clipboard);
  CComPtr<IVlrClipboard> again;
  ASSERT_EQ(S_OK, manager->get_Clipboard(&again));
  EXPECT_EQ(again.get(), clipboard.get());
  ASSERT_TRUE(TestDesktopClipboard::WriteText("0.5 0.5 0.5"));

  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  LONG before = 0;
  ASSERT_EQ(S_OK, list->get_Count(&before));
  CComPtr<IVlrWaveData> doc;
  ASSERT_EQ(S_OK, manager->get_ClipboardWaveData(&doc));
  ASSERT_TRUE(doc);
  LONG after = 0;
  ASSERT_EQ(S_OK, list->get_Count(&after));
  EXPECT_EQ(after, before + 1);
  CComBSTR name;
  ASSERT_EQ(S_OK, doc->get_Name(&name));
  EXPECT_EQ(std::u16string(name.view()), u"clipboard");
  CComPtr<IVlrWaveData> same;
  ASSERT_EQ(S_OK, manager->get_ClipboardWaveData(&same));
  EXPECT_EQ(same.get(), doc.get());

  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, doc->get_Segments(&segments));
  LONG count = 0;
  ASSERT_EQ(S_OK, segments->get_Count(&count));
  ASSERT_EQ(1, count);
  CComPtr<IVlrInsertableSegment> segment;
  ASSERT_EQ(S_OK, segments->get_Item(1, &segment));
  CComPtr<IVlrClipboardSegment> own;
  ASSERT_EQ(S_OK, segment->QueryInterface(IID_IVlrClipboardSegment, reinterpret_cast<void**>(&own)));
  SegmentCounter events;
  ASSERT_EQ(S_OK, events.DispEventAdvise(segment));

  LONG n = 0;
  ASSERT_EQ(S_OK, doc->get_DataPoints(&n));
  EXPECT_EQ(3, n);
  ASSERT_TRUE(TestDesktopClipboard::WriteText("-1 1"));
  EXPECT_EQ(1, events.changed);
  ASSERT_EQ(S_OK, doc->get_DataPoints(&n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(PointsOfSegment(segment), (std::vector<LONG>{kMin, 2147483647}));

  // The segment writes through the clipboard, and its change comes back from there.
  CComVariant points = PointsVariant({4, 5, 6, 7});
  EXPECT_EQ(S_OK, segment->put_Points(points));
  EXPECT_EQ(2, events.changed);
  EXPECT_EQ(ClipboardPoints(), (std::vector<LONG>{4, 5, 6, 7}));
  CComVariant middle;
  ASSERT_EQ(S_OK, segment->get_PointsInRange(1, 3, &middle));
  EXPECT_EQ(PointsOf(&middle), (std::vector<LONG>{5, 6}));
  HWND other = OtherWindow();
  ASSERT_TRUE(OpenClipboard(other));
  EXPECT_EQ(CLIPBRD_E_CANT_OPEN, segment->put_Points(points));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(0, events.brackets);

  // A clone is an arbitrary segment that keeps the points when the clipboard moves on.
  CComPtr<IVlrInsertableSegment> clone;
  ASSERT_EQ(S_OK, segment->Clone(&clone));
  CComPtr<IVlrArbitrarySegment> arbitrary;
  EXPECT_EQ(S_OK, clone->QueryInterface(IID_IVlrArbitrarySegment, reinterpret_cast<void**>(&arbitrary)));
  ASSERT_TRUE(TestDesktopClipboard::WriteText("0"));
  EXPECT_EQ(PointsOfSegment(clone), (std::vector<LONG>{4, 5, 6, 7}));
  EXPECT_EQ(PointsOfSegment(segment), std::vector<LONG>{0});
  events.DispEventUnadvise(segment);
}

TEST_F(WaveformClipboardTest, EditsOfTheClipboardDocumentKeepThePointsTheyDoNotTouch) {
  MakeManager();
  ASSERT_EQ(S_OK, manager->get_Clipboard(&clipboard));
  const std::vector<LONG> ten = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  struct Case {
    const char* what;
    std::function<HRESULT(IVlrWaveData*)> edit;
    std::vector<LONG> doc;
  };
  const Case cases[] = {
      {"replace", [](IVlrWaveData* d) { return d->Replace(2, 5, PointsVariant({7})); },
       {0, 100, 7, 500, 600, 700, 800, 900}},
      {"convert", [](IVlrWaveData* d) { return d->ConvertToArb(2, 5); }, ten},
      // The copy changes the clipboard first, and with it the document, to the three points cut.
      {"cut", [](IVlrWaveData* d) { return d->Cut(2, 5); }, {200, 300}},
      {"paste", [](IVlrWaveData* d) { return d->Paste(8, 10); },
       {0, 100, 200, 300, 400, 500, 600, 700, 0, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, Put(ten));
    CComPtr<IVlrWaveData> doc;
    ASSERT_EQ(S_OK, manager->get_ClipboardWaveData(&doc));
    // Each case starts from the document the manager builds over the clipboard.
    CComPtr<IVlrSegments> segments;
    ASSERT_EQ(S_OK, doc->get_Segments(&segments));
    ASSERT_EQ(S_OK, segments->RemoveAll());
    CComObject<CVlrClipboardSegment>* made = nullptr;
    ASSERT_EQ(S_OK, CComObject<CVlrClipboardSegment>::CreateInstance(&made));
    CComPtr<IVlrInsertableSegment> segment(made);
    ASSERT_EQ(S_OK, segments->Add(CVlrSegments::kStoreItself, segment));
    ASSERT_EQ(S_OK, made->AttachClipboard(clipboard));
    LONG n = 0;
    ASSERT_EQ(S_OK, doc->get_DataPoints(&n));
    ASSERT_EQ(10, n);

    EXPECT_EQ(S_OK, c.edit(doc));
    CComVariant points;
    ASSERT_EQ(S_OK, doc->get_Points(&points));
    EXPECT_EQ(PointsOf(&points), c.doc);
  }
}

TEST_F(WaveformClipboardTest, AttachingTheSegmentAnnouncesOneChange) {
  MakeClipboard();
  ASSERT_EQ(S_OK, Put({1, 2, 3}));
  CComObject<CVlrClipboardSegment>* made = nullptr;
  ASSERT_EQ(S_OK, CComObject<CVlrClipboardSegment>::CreateInstance(&made));
  CComPtr<IVlrInsertableSegment> segment(made);
  SegmentEvents events;
  events.Connect(segment);
  ASSERT_EQ(S_OK, made->AttachClipboard(clipboard));
  EXPECT_EQ((std::vector<std::string>{"Changed(0,0)"}), events.events);
  EXPECT_EQ(PointsOfSegment(segment), (std::vector<LONG>{1, 2, 3}));
  events.Disconnect();
}

TEST_F(WaveformClipboardTest, ASegmentWithoutAClipboardHasNoPointsAndNoSettableParameters) {
  CComPtr<IVlrInsertableSegment> segment = MakeObject<CVlrClipboardSegment, IVlrInsertableSegment>();
  ASSERT_TRUE(segment);
  CComVariant points = PointsVariant({1, 2});
  EXPECT_EQ(S_FALSE, segment->put_Points(points));
  CComVariant got;
  ASSERT_EQ(S_OK, segment->get_Points(&got));
  EXPECT_EQ(VT_EMPTY, got.vt);
  EXPECT_EQ(E_POINTER, segment->get_Points(nullptr));
  EXPECT_EQ(E_NOTIMPL, segment->put_DataPoints(5));
  EXPECT_EQ(E_NOTIMPL, segment->put_Cycles(1.0));
  EXPECT_EQ(E_NOTIMPL, segment->put_Offset(1.0));
  EXPECT_EQ(E_NOTIMPL, segment->put_Amplitude(2.0));
  EXPECT_EQ(E_NOTIMPL, segment->put_Phase(1.0));
  struct Case {
    HRESULT (IVlrInsertableSegment::*get)(double*);
    double value;
  };
  const Case cases[] = {{&IVlrInsertableSegment::get_Cycles, 2.0},
                        {&IVlrInsertableSegment::get_Offset, 0.0},
                        {&IVlrInsertableSegment::get_Amplitude, 1.0},
                        {&IVlrInsertableSegment::get_Phase, 0.0}};
  for (const Case& c : cases) {
    double v = -5;
    EXPECT_EQ(S_OK, (segment.get()->*c.get)(&v));
    EXPECT_EQ(c.value, v);
  }
  CComBSTR name;
  EXPECT_EQ(S_OK, segment->get_Name(&name));
  EXPECT_EQ(0u, name.Length());
  // The library never registers this class.
  CComBSTR progid;
  EXPECT_EQ(DISP_E_EXCEPTION, segment->get_ProgID(&progid));
}

TEST_F(WaveformClipboardTest, CutTakesPointsAwayOnlyWhenTheyReachedTheClipboard) {
  MakeManager();
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComPtr<IVlrWaveData> doc;
  CComBSTR name(u"edited");
  ASSERT_EQ(S_OK, list->NewWaveData(name, VARIANT_FALSE, &doc));
  auto docPoints = [&] {
    CComVariant v;
    EXPECT_EQ(S_OK, doc->get_Points(&v));
    return PointsOf(&v);
  };
  ASSERT_EQ(S_OK, manager->get_Clipboard(&clipboard));
  const UINT privateFormat = RegisterClipboardFormatW(u"VlrVOV001");
  const std::string privateMime = "application/x-vlr-VlrVOV001";

  enum class Fault { None, HeldOpen, BlockRefused, TextRefused };
  struct Case {
    const char* what;
    Fault fault;
    HRESULT copy, cut;
    std::vector<LONG> doc;        // after the Cut of points 1 and 2
    std::vector<LONG> clipboard;  // likewise
    std::optional<std::vector<std::string>> published;  // what we last offered the desktop
  };
  // Each write meets another program's text (0.5) on the clipboard, so it empties it first.
  const Case cases[] = {
      {"held open elsewhere", Fault::HeldOpen, CLIPBRD_E_CANT_OPEN, CLIPBRD_E_CANT_OPEN, {10, 20, 30, 40},
       {1073741824}, std::nullopt},
      {"block refused", Fault::BlockRefused, CLIPBRD_E_CANT_SET, CLIPBRD_E_CANT_SET, {10, 20, 30, 40}, {},
       std::vector<std::string>{}},
      // The block is there: the write counts (the Cut answers its Replace), only other programs'
      // text readers go without.
      {"text refused", Fault::TextRefused, S_FALSE, S_OK, {10, 40}, {20, 30}, std::vector<std::string>{privateMime}},
      {"written", Fault::None, S_OK, S_OK, {10, 40}, {20, 30}, std::vector<std::string>{privateMime, "text/plain"}},
  };
  HWND other = OtherWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, doc->put_Points(PointsVariant({10, 20, 30, 40})));
    auto arm = [&] {
      vlr::win::FailNextSetClipboardData(0);
      ASSERT_TRUE(TestDesktopClipboard::WriteText("0.5"));
      if (c.fault == Fault::HeldOpen) {
        ASSERT_TRUE(OpenClipboard(other));
      }
      if (c.fault == Fault::BlockRefused) vlr::win::FailNextSetClipboardData(privateFormat);
      if (c.fault == Fault::TextRefused) vlr::win::FailNextSetClipboardData(CF_TEXT);
    };
    auto disarm = [&] {
      if (c.fault == Fault::HeldOpen) {
        ASSERT_TRUE(CloseClipboard());
      }
    };
    arm();
    EXPECT_EQ(c.copy, doc->Copy(1, 3));
    disarm();
    EXPECT_EQ(docPoints(), (std::vector<LONG>{10, 20, 30, 40}));
    arm();
    EXPECT_EQ(c.cut, doc->Cut(1, 3));
    disarm();
    EXPECT_EQ(docPoints(), c.doc);
    EXPECT_EQ(ClipboardPoints(), c.clipboard);
    if (c.published) {
      EXPECT_EQ(desktop->published_mimes(), *c.published);
    }
  }
  vlr::win::FailNextSetClipboardData(0);

  EXPECT_EQ(S_OK, doc->Paste(2, 2));
  EXPECT_EQ(docPoints(), (std::vector<LONG>{10, 40, 20, 30}));

  // The clipboard segment's own write passes the failure on.
  CComPtr<IVlrWaveData> clipboardDoc;
  ASSERT_EQ(S_OK, manager->get_ClipboardWaveData(&clipboardDoc));
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, clipboardDoc->get_Segments(&segments));
  CComPtr<IVlrInsertableSegment> segment;
  ASSERT_EQ(S_OK, segments->get_Item(1, &segment));
  vlr::win::FailNextSetClipboardData(privateFormat);
  EXPECT_EQ(CLIPBRD_E_CANT_SET, segment->put_Points(PointsVariant({7, 8, 9})));
  EXPECT_EQ(ClipboardPoints(), (std::vector<LONG>{20, 30}));
}

}  // namespace
