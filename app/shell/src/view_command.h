/*
 * Declares one object with two faces: COM overrides for automation clients and plain bool methods
 * for the program itself. Only the four visibility settings are stored here; the grid, dots,
 * marker and zoom members work through the active document. Mode changes leave through both
 * ModeChangedHandler and the connection point.
 */
#pragma once
// CView, the View command object: the toolbars, the status bar and the thumbnail window, and
// grid, dots, segment markers, zoom mode and zooming of the active document window.
#include <functional>

#include "Vlr81470App_disp.h"
#include "atl.h"

// The single-threaded model counts references without interlocking, and the flags have no lock, so
// an object has to be used from one thread.
class CView : public CComObjectRootEx<CComSingleThreadModel>,
              public IDispatchImpl<CView, _CView>,
              public IConnectionPointContainerImpl<CView> {
 public:
  // QueryInterface answers from this table, so an interface added to the base classes must be
  // listed here too before clients can obtain it.
  BEGIN_COM_MAP(CView)
    COM_INTERFACE_ENTRY(_CView)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CView)
    CONNECTION_POINT_ENTRY(DIID___CView)
  END_CONNECTION_POINT_MAP()

  // ---- _CView
  HRESULT put_StandardToolbar(VARIANT_BOOL newVal) override;
  HRESULT get_StandardToolbar(VARIANT_BOOL* pVal) override;
  HRESULT put_WaveformToolbar(VARIANT_BOOL newVal) override;
  HRESULT get_WaveformToolbar(VARIANT_BOOL* pVal) override;
  HRESULT put_StatusBar(VARIANT_BOOL newVal) override;
  HRESULT get_StatusBar(VARIANT_BOOL* pVal) override;
  HRESULT put_ThumbnailView(VARIANT_BOOL newVal) override;
  HRESULT get_ThumbnailView(VARIANT_BOOL* pVal) override;
  HRESULT get_GridOn(VARIANT_BOOL* pVal) override;
  HRESULT put_GridOn(VARIANT_BOOL* newVal) override;
  HRESULT put_ZoomMode(VARIANT_BOOL newVal) override;
  HRESULT get_ZoomMode(VARIANT_BOOL* pVal) override;
  HRESULT ZoomIn(VARIANT_BOOL* Dialog) override;
  HRESULT get_CanZoomIn(VARIANT_BOOL* pVal) override;
  HRESULT ZoomOut(VARIANT_BOOL* Dialog) override;
  HRESULT get_CanZoomOut(VARIANT_BOOL* pVal) override;
  HRESULT put_ConnectDots(VARIANT_BOOL newVal) override;
  HRESULT get_ConnectDots(VARIANT_BOOL* pVal) override;
  HRESULT put_SegmentMarkers(VARIANT_BOOL newVal) override;
  HRESULT get_SegmentMarkers(VARIANT_BOOL* pVal) override;

  // ---- The same for the program's own code
  bool StandardToolbar() const { return standardToolbar_; }
  bool WaveformToolbar() const { return waveformToolbar_; }
  bool StatusBar() const { return statusBar_; }
  bool ThumbnailView() const { return thumbnailView_; }
  void SetStandardToolbar(bool on);
  void SetWaveformToolbar(bool on);
  void SetStatusBar(bool on);
  void SetThumbnailView(bool on);
  bool GridOn();
  void SetGridOn(bool on);
  bool ZoomMode();
  void SetZoomMode(bool on);
  void DoZoomIn(bool dialog);
  bool CanZoomIn();
  void DoZoomOut(bool dialog);
  bool CanZoomOut();
  bool ConnectDots();
  void SetConnectDots(bool on);
  bool SegmentMarkers();
  void SetSegmentMarkers(bool on);

  // Holds a single callback, so a new assignment replaces the previous one. It may be left empty,
  // and it runs before the connection point's sinks.
  std::function<void(LONG newMode)> ModeChangedHandler;

 private:
  void RaiseModeChanged(LONG mode);
  // The flags start as true, but constructing the object touches no widget; only the setters do.
  bool standardToolbar_ = true;
  bool waveformToolbar_ = true;
  bool statusBar_ = true;
  bool thumbnailView_ = true;
};
