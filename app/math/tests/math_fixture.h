/*
 * Builds on the library fixture so that a test can start with a document reachable both through
 * doc and through the host's active window. SetUp goes from application to library to document,
 * and TearDown drops the interface pointers before the library goes. The static readers turn COM
 * results into plain vectors and strings that gtest can compare and print. Fill clears the undo
 * history, so call it before the action whose undo name is to be read.
 */
#pragma once
// The library registered, a host whose active document window shows a fresh undoable document,
// and helpers that read a document's points, segments and pending undo name.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "codepage.h"
#include "fake_host.h"
#include "number_array.h"

inline void EnsureApp() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps a reference to argc and the argv pointer, so all three must outlive this
  // call.
  static int argc = 1;
  static char name[] = "app_math_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept for the process
}

class WithDocument : public WithLibrary {
 protected:
  void SetUp() override {
    EnsureApp();
    WithLibrary::SetUp();
    doc = NewDocument("Test");
    window.view->document = doc;
    host.active = &window;
  }
  // The smart pointers are members and would otherwise release in the destructor, which runs after
  // the library's own TearDown.
  void TearDown() override {
    window.view->document.Release();
    window.currentSegment.Release();
    doc.Release();
    WithLibrary::TearDown();
  }
  // EXPECT is used because ASSERT needs a void function; after a failed call the test goes on with
  // whatever d holds.
  CComPtr<IVlrWaveData> NewDocument(const char* name, bool undo = true) {
    CComPtr<IVlrWaveDataList> list;
    EXPECT_EQ(S_OK, host.GetWaveformManager()->get_WaveDataList(&list));
    CComPtr<IVlrWaveData> d;
    EXPECT_EQ(S_OK, list->NewWaveData(CComBSTR(from_utf8(name).c_str()), undo ? VARIANT_TRUE : VARIANT_FALSE, &d));
    return d;
  }
  static std::vector<LONG> PointsOf(IVlrWaveData* d) {
    CComVariant v;
    EXPECT_EQ(S_OK, d->get_Points(&v));
    std::vector<LONG> out;
    if (v.vt == VT_EMPTY) return out;
    for (double x : vlr::math::ReadNumbers(v, true).values) out.push_back(static_cast<LONG>(x));
    return out;
  }
  static CComVariant Array(const std::vector<LONG>& values) { return vlr::math::MakeArray(values); }
  static CComVariant Array(const std::vector<double>& values) { return vlr::math::MakeArray(values); }
  // The document's contents replaced by one arbitrary segment of these points, undo cleared.
  void Fill(IVlrWaveData* d, const std::vector<LONG>& points) {
    CComPtr<IVlrInsertableSegment> s;
    // A failed ASSERT leaves Fill only, and the calling test still continues.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrArbitrarySegment, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                     reinterpret_cast<void**>(&s)));
    ASSERT_EQ(S_OK, s->put_DataPoints(static_cast<LONG>(points.size())));
    ASSERT_EQ(S_OK, s->put_Points(Array(points)));
    CComPtr<IVlrSegments> segs;
    ASSERT_EQ(S_OK, d->get_Segments(&segs));
    ASSERT_EQ(S_OK, segs->Add(0, s));
    ASSERT_EQ(S_OK, d->ClearUndoRedo());
  }
  static std::vector<std::string> SegmentNames(IVlrWaveData* d) {
    CComPtr<IVlrSegments> segs;
    EXPECT_EQ(S_OK, d->get_Segments(&segs));
    LONG n = 0;
    segs->get_Count(&n);
    std::vector<std::string> names;
    // The collection counts from 1 to n inclusive.
    for (LONG i = 1; i <= n; ++i) {
      CComPtr<IVlrInsertableSegment> s;
      EXPECT_EQ(S_OK, segs->get_Item(i, &s));
      CComBSTR name;
      s->get_Name(&name);
      LONG points = 0;
      s->get_DataPoints(&points);
      // A segment named "A" with 5 points is listed as "A:5".
      names.push_back(to_utf8(std::u16string_view(name.m_str, name.Length())) + ":" + std::to_string(points));
    }
    return names;
  }
  // An empty result means either nothing to undo or an action without a name.
  static std::string UndoName(IVlrWaveData* d) {
    CComBSTR action;
    VARIANT_BOOL can = VARIANT_FALSE;
    EXPECT_EQ(S_OK, d->get_CanUndo(&action, &can));
    if (can == VARIANT_FALSE) return "";
    return action.m_str ? to_utf8(std::u16string_view(action.m_str, action.Length())) : "";
  }
  void Select(LONG left, LONG right) {
    window.view->left = left;
    window.view->right = right;
  }

  FakeDocument window;
  CComPtr<IVlrWaveData> doc;
};
