#pragma once
// CEdit, the Edit command object: undo and redo, cut, copy and paste, select all, the four
// editing modes, the X and Y markers and their pinning, on the active document window; and the
// segment-insertion object as InsertSegment.
#include <functional>

#include "Vlr81470App_disp.h"
#include "atl.h"

class frmDocument;
class CInsertSegment;

class CEdit : public CComObjectRootEx<CComSingleThreadModel>,
              public IDispatchImpl<CEdit, _CEdit>,
              public IConnectionPointContainerImpl<CEdit> {
 public:
  BEGIN_COM_MAP(CEdit)
    COM_INTERFACE_ENTRY(_CEdit)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CEdit)
    CONNECTION_POINT_ENTRY(DIID___CEdit)
  END_CONNECTION_POINT_MAP()

  // ---- _CEdit
  HRESULT Undo() override;
  HRESULT get_CanUndo(VARIANT_BOOL* pVal) override;
  HRESULT Redo() override;
  HRESULT get_CanRedo(VARIANT_BOOL* pVal) override;
  HRESULT Cut() override;
  HRESULT get_CanCut(VARIANT_BOOL* pVal) override;
  HRESULT Copy() override;
  HRESULT get_CanCopy(VARIANT_BOOL* pVal) override;
  HRESULT Paste() override;
  HRESULT get_CanPaste(VARIANT_BOOL* pVal) override;
  HRESULT InsertSegment(_CInsertSegment** pVal) override;
  HRESULT SelectAll() override;
  HRESULT get_SelectMode(VARIANT_BOOL* pVal) override;
  HRESULT put_SelectMode(VARIANT_BOOL newVal) override;
  HRESULT get_FreehandMode(VARIANT_BOOL* pVal) override;
  HRESULT put_FreehandMode(VARIANT_BOOL newVal) override;
  HRESULT get_LineDrawMode(VARIANT_BOOL* pVal) override;
  HRESULT put_LineDrawMode(VARIANT_BOOL newVal) override;
  HRESULT get_MarkerMode(VARIANT_BOOL* pVal) override;
  HRESULT put_MarkerMode(VARIANT_BOOL newVal) override;
  HRESULT get_YMarkers(VARIANT_BOOL* pVal) override;
  HRESULT put_YMarkers(VARIANT_BOOL* newVal) override;
  HRESULT get_XMarkers(VARIANT_BOOL* pVal) override;
  HRESULT put_XMarkers(VARIANT_BOOL* newVal) override;
  HRESULT get_CanPinMarkers(VARIANT_BOOL* pVal) override;
  HRESULT get_PinMarkers(VARIANT_BOOL* pVal) override;
  HRESULT put_PinMarkers(VARIANT_BOOL* newVal) override;

  // ---- The same for the program's own code
  bool CanUndo();
  bool CanRedo();
  bool CanCut();
  bool CanCopy();
  bool CanPaste();
  bool SelectMode();
  bool FreehandMode();
  bool LineDrawMode();
  bool MarkerMode();
  bool XMarkers();
  bool YMarkers();
  bool CanPinMarkers();
  bool PinMarkers();
  void SetSelectMode(bool on);
  void SetFreehandMode(bool on);
  void SetLineDrawMode(bool on);
  void SetMarkerMode(bool on);
  void SetXMarkers(bool on);
  void SetYMarkers(bool on);
  void SetPinMarkers(bool on);

  // The segment-insertion commands (the Application object owns them).
  CInsertSegment* InsertSegmentCommands() const { return insertSegment_; }
  void SetInsertSegmentCommands(CInsertSegment* commands) { insertSegment_ = commands; }

  // Clears the active document's undo and redo records, then refreshes the menu captions.
  void ResetUndoRedo();
  void AfterUndoRedo();
  void InitXMarkers();
  void InitYMarkers();
  void HideXMarkers();
  void HideYMarkers();

  // The main window's handler of ModeChanged (the event also goes to automation clients).
  std::function<void(LONG newMode)> ModeChangedHandler;

 private:
  void RaiseModeChanged(LONG mode);
  void DrawMode(LONG mode, bool on);
  CInsertSegment* insertSegment_ = nullptr;
};
