// The editing modes as clients see them: ModeChanged once per change of mode, to automation
// sinks of the Edit and the View objects, and the main window's mode hint.
#include "common_controls.h"
#include "edit_command.h"
#include "program_fixture.h"
#include "view_command.h"

using namespace program_test;

namespace {

// A client's sink of ModeChanged: the modes it was told, in order.
class ModeSink : public IDispatch {
 public:
  std::vector<LONG> modes;
  // Both event interface ids are answered with the same IDispatch pointer, because the events
  // reach the sink through Invoke alone. No reference is counted here, which fits the fixed counts
  // below.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID___CEdit || riid == DIID___CView) {
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The sink lives on the test's stack, so the counts are constants and Release never deletes it.
  // In exchange it must outlive every connection made to it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Only dispatch id 1 with exactly one argument is recorded. Any other event is answered
  // DISP_E_MEMBERNOTFOUND and leaves the list alone.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != 1 || !p || p->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
    // The mode may arrive by reference or by value. A VT_BYREF | VT_I4 argument is read through
    // its pointer, anything else straight from lVal.
    CComVariant mode(p->rgvarg[0].vt == (VT_BYREF | VT_I4) ? *p->rgvarg[0].plVal : p->rgvarg[0].lVal);
    modes.push_back(mode.lVal);
    return S_OK;
  }
};

// Goes from the source to its connection point container, then to the point for the given events,
// and connects the sink there. The cookie returned is what Unadvise would need.
DWORD Advise(IUnknown* source, REFIID events, IDispatch* sink) {
  CComPtr<IConnectionPointContainer> container = CComPtr<IConnectionPointContainer>::from(source);
  EXPECT_NE(container, nullptr);
  CComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(events, &point), S_OK);
  DWORD cookie = 0;
  EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
  return cookie;
}

}  // namespace

TEST_F(ProgramTest, ModeChangedComesOncePerChangeWithTheNewModeAndTheHintFollows) {
  CApplication& app = Start();
  ModeSink editSink, viewSink;
  CComPtr<_CEdit> edit;
  CComPtr<_CView> view;
  app.get_Edit(&edit);
  app.get_View(&view);
  Advise(edit, DIID___CEdit, &editSink);
  Advise(view, DIID___CView, &viewSink);

  edit->put_FreehandMode(VARIANT_TRUE);
  EXPECT_EQ(Main().PanelText(1), "Free Hand Drawing mode");
  edit->put_LineDrawMode(VARIANT_TRUE);
  EXPECT_EQ(Main().PanelText(1), "Right click to exit drawing");
  edit->put_MarkerMode(VARIANT_TRUE);
  EXPECT_EQ(Main().PanelText(1), "Use triangle on rulers to move markers");
  VARIANT_BOOL on = VARIANT_TRUE;
  edit->put_XMarkers(&on);  // markers raise no ModeChanged
  edit->put_SelectMode(VARIANT_TRUE);
  EXPECT_EQ(Main().PanelText(1), "Select mode");
  view->put_ZoomMode(VARIANT_TRUE);
  EXPECT_EQ(Main().PanelText(1), "Use mouse to select area to zoom");
  EXPECT_EQ(Active().EditMode(), 4);
  VARIANT_BOOL zoom = VARIANT_FALSE;
  view->get_ZoomMode(&zoom);
  EXPECT_EQ(zoom, VARIANT_TRUE);

  // In order: freehand 2, line drawing 3, markers 5, select 1. Zoom's 4 appears only in the view's
  // list, so each object reports just the modes set through it.
  EXPECT_EQ(editSink.modes, (std::vector<LONG>{2, 3, 5, 1}));
  EXPECT_EQ(viewSink.modes, (std::vector<LONG>{4}));
  // The objects go while the sinks they hold still exist.
  edit.Release();
  view.Release();
  // Stopping here, before the sinks leave scope, means that whatever the program still does on its
  // way out finds them alive.
  Stop();
}

TEST_F(ProgramTest, WithoutADocumentEveryEditAnswerIsFalseAndCommandsDoNothing) {
  CApplication& app = Start({});
  CEdit& edit = app.EditObject();
  EXPECT_FALSE(edit.CanUndo());
  EXPECT_FALSE(edit.CanRedo());
  EXPECT_FALSE(edit.CanCut());
  EXPECT_FALSE(edit.CanCopy());
  EXPECT_FALSE(edit.CanPaste());
  EXPECT_FALSE(edit.CanPinMarkers());
  EXPECT_FALSE(edit.SelectMode());
  EXPECT_FALSE(edit.MarkerMode());
  // These two calls have nothing to act on. The checks after them show that no document was
  // created, nothing reached the clipboard and no message box came up.
  edit.SetFreehandMode(true);
  edit.Undo();
  EXPECT_EQ(app.DocumentTotal(), 0);
  EXPECT_TRUE(IsClipboardEmpty());
  // Every document-toolbar button is disabled.
  for (auto& b : Main().DocumentBar()->Buttons()) {
    if (b->Style() != vlr::forms::tbrSeparator) EXPECT_FALSE(b->Enabled()) << b->Key();
  }
  EXPECT_TRUE(answerer_->boxes.empty());
}
