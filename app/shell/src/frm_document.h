#pragma once
// frmDocument, the MDI child window that shows and edits one waveform document: it asks the
// document list for a document keyed by its name, hosts the view control on it, and turns the
// view's events into status-bar updates, menu and toolbar enabling and segment editing. Its
// members are how the command objects reach the active document.
#include <string>

#include "VlrWaveformEditor.h"
#include "atl.h"
#include "ax_control.h"
#include "file_host.h"
#include "form.h"
#include "math_host.h"
#include "instrument_command_host.h"

enum VovMode : LONG {
  kModeSelect = 1,
  kModeFreeHand = 2,
  kModeLineDraw = 3,
  kModeZoom = 4,
  kModeMarker = 5,
  kModeWait = 6,
  kModeXMarkers = 10,
  kModeYMarkers = 11,
};

class frmDocument : public vlr::forms::Form, public FileDocument, public MathDocument, public InstrumentDocument {
 public:
  frmDocument();
  ~frmDocument() override;
  // Whether the object is one of the document windows still alive.
  static bool Alive(const frmDocument* document);

  // The view control: null before the window is loaded or when the control could not be made.
  CComPtr<IVlrWaveViewCtl> View();
  // The view control as a client sees it (by name).
  CComPtr<IDispatch> ViewDispatch();
  CComPtr<IDispatch> WaveView() override { return ViewDispatch(); }
  vlr::forms::AxControl* ViewControl() { return WaveView_; }
  // The document shown (the view's Document).
  CComPtr<IVlrWaveData> DocumentData();
  // The document, or error 91 when there is none.
  CComPtr<IVlrWaveData> DataOrRaise();

  LONG SegmentSelected();
  LONG WaveformLength() override;
  CComPtr<IVlrInsertableSegment> GetCurrentSegment() override;
  std::string GetCaption() override;
  void SetReadOnly(bool readOnly);
  bool ReadOnly() { Use(); return readOnly_; }
  bool IsSelectionEmpty();
  bool CanClear() { return !IsSelectionEmpty(); }
  bool ExpandToFit() override { Use(); return expandToFit_; }
  void SetExpandToFit(bool on) override;
  bool SegmentMarkers() { Use(); return segmentMarkers_; }
  void SetSegmentMarkers(bool on);
  bool ConnectDots() { Use(); return connectDots_; }
  void SetConnectDots(bool on);
  bool GridOn() { Use(); return gridOn_; }
  void SetGridOn(bool on);
  bool CanDoMath() override;
  bool CanZoomIn() { Use(); return zoomLevel_ != 6; }
  void ZoomIn();
  bool CanZoomOut() { Use(); return zoomLevel_ != 1; }
  void ZoomOut();
  LONG ZoomLevel() { Use(); return zoomLevel_; }
  bool CanRedo(std::string& action);
  bool CanUndo(std::string& action);
  bool MarkersPinned() { Use(); return markersPinned_; }
  void SetMarkersPinned(bool on);
  bool YMarkersOn() { Use(); return yMarkersOn_; }
  void SetYMarkersOn(bool on);
  bool XMarkersOn() { Use(); return xMarkersOn_; }
  void SetXMarkersOn(bool on);
  LONG DisplayPoints();
  void SetDisplayPoints(LONG points);
  void SetDisplayNumPoints(LONG points) override { SetDisplayPoints(points); }
  bool IsDirty() override { Use(); return dirty_; }
  void CleanIt() override;
  void DirtyIt() { Use(); dirty_ = true; }
  LONG EditMode() { Use(); return editMode_; }
  void SetEditMode(LONG mode);
  void ClearSelection() override;

  // ---- FileDocument
  std::string Caption() override { return Form::Caption(); }
  void SetCaption(const std::string& caption) override { Form::SetCaption(caption); }
  std::string Tag() override { return Form::Tag(); }
  void SetFocus() override { Show(); }
  void GetWaveformParameters(std::string& name, double& frequency, double& amplitude, double& offset) override;
  void SetWaveformParameters(const std::string& name, double frequency, double amplitude, double offset) override;
  CComPtr<IVlrWaveData> Document() override { return DocumentData(); }
  HBITMAP GetPicture(bool borders, bool whiteBackground) override;

 protected:
  void Design(QWidget* client) override;
  void Form_Initialize() override;
  void Form_Load() override;
  void Form_Activate() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
  void Form_Resize() override;
  void Form_Unload(int& Cancel) override;

 private:
  void WaveView_DocumentChanged();
  void WaveView_DisplayChanged();
  void WaveView_MouseUp(LONG button, LONG shift, LONG index, double y);
  void WaveView_MouseMove(LONG button, LONG shift, LONG index, double y);
  void WaveView_DblClick(LONG button, LONG shift, LONG index, double y);
  void SinkViewEvents();
  void UpdateStatus(LONG x, double y);

  vlr::forms::AxControl* WaveView_ = nullptr;
  LONG editMode_ = kModeSelect;
  bool readOnly_ = false;
  bool xMarkersOn_ = false, yMarkersOn_ = false;
  bool markersPinned_ = false;
  LONG selectedSegment_ = -1;
  LONG zoomLevel_ = 1;
  LONG lastXSpan_ = 0, lastYSpan_ = 0;
  bool gridOn_ = true, connectDots_ = true, segmentMarkers_ = true, expandToFit_ = false;
  bool dirty_ = true;
  bool closingByFile_ = false;  // the File object is closing this window
  std::string memoryName_ = "VOLATILE";
  double frequency_ = 1000.0, amplitude_ = 0.1, offset_ = 0.0;
};
