#pragma once
// The segment markers of a horizontal ruler: one small automation object per segment of the
// attached view's document, standing at the segment's right edge (device x of the view), and the
// ordered collection the ruler owns. A marker reports every Position put through its Changed
// event; the collection relays those and reports its own insertions and removals.
//
// Neither class is created through the registry: the ruler creates the collection, and markers
// come from the ruler's AddSegMarker and from Clone.
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "win.h"

class CVlrSegMarker : public CComObjectRootEx<CComSingleThreadModel>,
                      public CComCoClass<CVlrSegMarker, &CLSID_VlrSegMarker>,
                      public IDispatchImpl<CVlrSegMarker, IVlrSegMarker>,
                      public ISupportErrorInfoImpl<&IID_IVlrSegMarker>,
                      public IConnectionPointContainerImpl<CVlrSegMarker> {
 public:
  DECLARE_NO_REGISTRY()
  DECLARE_NOT_AGGREGATABLE(CVlrSegMarker)
  BEGIN_COM_MAP(CVlrSegMarker)
  COM_INTERFACE_ENTRY(IVlrSegMarker)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CVlrSegMarker)
  CONNECTION_POINT_ENTRY(DIID__IVlrSegMarkerEvents)
  END_CONNECTION_POINT_MAP()

  // A new marker at 0.0, handed out with one reference.
  static HRESULT Create(IVlrSegMarker** ppMarker);

  HRESULT get_Position(double* pVal) override;
  HRESULT put_Position(double newVal) override;
  HRESULT get_PositionStart(double* pVal) override;
  HRESULT Clone(IVlrSegMarker** ppMarker) override;

  // Written by the ruler while it draws; read by its hit test.
  double PositionStart = 0.0;
  RECT HitArea{0, 0, 0, 0};

 private:
  double m_position = 0.0;
};

// The two images of a segment marker as the ruler holds them: the mask is copied with AND, then
// the image with XOR, so the mask's black pixels take the image's colour and its white ones
// leave what lies beneath.
struct VlrSegMarkerImage {
  HBITMAP image = nullptr;
  HBITMAP mask = nullptr;
  SIZE size{0, 0};
};

class CVlrSegMarkers : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CVlrSegMarkers, &CLSID_VlrSegMarkers>,
                       public IDispatchImpl<CVlrSegMarkers, IVlrSegMarkers>,
                       public ISupportErrorInfoImpl<&IID_IVlrSegMarkers>,
                       public IConnectionPointContainerImpl<CVlrSegMarkers> {
 public:
  CVlrSegMarkers() : m_sink(this) {}

  DECLARE_NO_REGISTRY()
  DECLARE_NOT_AGGREGATABLE(CVlrSegMarkers)
  BEGIN_COM_MAP(CVlrSegMarkers)
  COM_INTERFACE_ENTRY(IVlrSegMarkers)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CVlrSegMarkers)
  CONNECTION_POINT_ENTRY(DIID__IVlrSegMarkersEvents)
  END_CONNECTION_POINT_MAP()

  // An empty collection, handed out with one reference.
  static HRESULT Create(IVlrSegMarkers** ppMarkers);

  void FinalRelease();

  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT get_Item(LONG Index, IVlrSegMarker** pVal) override;
  HRESULT get_Count(LONG* pVal) override;
  HRESULT Remove(LONG Index) override;
  HRESULT Clear() override;

  // 0-based. Outside the list: S_OK and nothing else. Otherwise the marker is unadvised,
  // released and erased whatever the unadvise answers, and its result is returned. No event.
  HRESULT RemoveAt(LONG index);
  // 0-based; a negative index is the front, one at or past the end appends. The collection
  // advises itself to the marker first; a failed advise keeps nothing. Fires Changed(0, 0).
  HRESULT Insert(LONG index, IVlrSegMarker* marker);

  // The ruler's share in the markers.
  // A new marker at position, appended (the collection part of the ruler's AddSegMarker).
  HRESULT AddMarker(double position);
  // Replaces the markers by one per segment boundary from the view's list of device x values
  // (VT_I4 array). VT_EMPTY (no document, or no segment) clears them; an array without data
  // gives E_UNEXPECTED and leaves them as they are.
  HRESULT ReadBoundaries(VARIANT* positions);
  // Draws every marker's image with its bottom on workingBottom (logical units of hdc) and
  // centred on its Position (device x, truncated); each of our own markers keeps the drawn
  // rectangle as its hit area and gets its PositionStart (0.0 for the first, the previous
  // Position + 1.0 for the others).
  void Draw(HDC hdc, const VlrSegMarkerImage& image, LONG workingBottom);
  // The 1-based index of the first marker whose hit area holds pt (left and top edges inside,
  // right and bottom outside); 0 when none does.
  LONG HitTest(POINT pt);

 private:
  struct Entry {
    CComPtr<IVlrSegMarker> marker;
    DWORD cookie;
  };

  // One sink on every held marker: passes their Changed on unchanged.
  class CMarkerSink : public IDispEventImpl<CMarkerSink, _IVlrSegMarkerEventsHandler>,
                      public _IVlrSegMarkerEventsHandler {
   public:
    explicit CMarkerSink(CVlrSegMarkers* owner) : m_owner(owner) {}
    HRESULT Changed(LONG lHint, LONG lParam) override;

   private:
    CVlrSegMarkers* m_owner;
  };

  static HRESULT MarkerPoint(IVlrSegMarker* marker, IConnectionPoint** cp);
  void FireChanged(LONG lHint, LONG lParam);

  std::vector<Entry> m_markers;
  CMarkerSink m_sink;
};
