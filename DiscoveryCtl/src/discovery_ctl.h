#pragma once
// The discovery control: lists the instrument resources the I/O manager of the local (or a
// remote) computer finds, identifies the selected ones with "*IDN?", shows each identified
// instrument as a row (bold when the host supports its model) and opens a session for the row
// the user connects to. The host hands it a CIOSettings through IOSettingInfo and reads the
// session back from the same object.
//
// The face is made of forms controls on one widget the control owns; it lives as long as the
// control, inside the control's window while the control is in place.
#include <QPointer>
#include <QWidget>

#include <string>

#include "VlrDiscovery_disp.h"
#include "VlrIOUtils.h"
#include "atl.h"
#include "atl_control.h"
#include "serial_settings.h"
#include "wait_form.h"

namespace vlr::forms {
class CommandButton;
class Frame;
class ImageList;
class Label;
class ListBox;
class ListItem;
class ListView;
}  // namespace vlr::forms

// The control's client area and its parts, named as the control's code names them.
class DiscoveryFace : public QWidget {
 public:
  DiscoveryFace();
  // Places the parts for the face's current size.
  void LayOut();

  vlr::forms::Frame* Frame1 = nullptr;
  vlr::forms::ListBox* availableAddressList = nullptr;
  vlr::forms::CommandButton* identifyInstrumentBtn = nullptr;
  vlr::forms::CommandButton* advancedBtn = nullptr;
  vlr::forms::Label* hostLabel = nullptr;
  vlr::forms::Frame* IdentifiedInstrumentsFrame = nullptr;
  vlr::forms::ListView* instrListView = nullptr;
  vlr::forms::ImageList* ImageList1 = nullptr;
  vlr::forms::CommandButton* connectBtn = nullptr;
  vlr::forms::CommandButton* disconnectBtn = nullptr;
  vlr::forms::Label* supportInstrumentsLabel = nullptr;
  vlr::forms::Label* ConnectedMsg = nullptr;
  vlr::forms::Label* NotConnectedMsg = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class CVlrDiscoveryCtl : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CVlrDiscoveryCtl, &CLSID_VlrDiscoveryCtl>,
                         public CComControl<CVlrDiscoveryCtl>,
                         public IDispatchImpl<CVlrDiscoveryCtl, _VlrDiscoveryCtl>,
                         public IDispatchImpl<CVlrDiscoveryCtl, VlrResourceClient>,
                         public IPersistStreamInitImpl<CVlrDiscoveryCtl>,
                         public IPersistPropertyBagImpl<CVlrDiscoveryCtl>,
                         public IProvideClassInfo2Impl<TypeDescOf_VlrDiscoveryCtl>,
                         public IConnectionPointContainerImpl<CVlrDiscoveryCtl>,
                         public WaitFormClient {
 public:
  DECLARE_REGISTRY_RESOURCEID(1)

  BEGIN_COM_MAP(CVlrDiscoveryCtl)
    COM_INTERFACE_ENTRY(_VlrDiscoveryCtl)
    COM_INTERFACE_ENTRY2(IDispatch, _VlrDiscoveryCtl)
    COM_INTERFACE_ENTRY(VlrResourceClient)
    VLR_CONTROL_INTERFACE_ENTRIES(CVlrDiscoveryCtl)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(IPersistPropertyBag)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CVlrDiscoveryCtl)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    CONNECTION_POINT_ENTRY(DIID___VlrDiscoveryCtl)
  END_CONNECTION_POINT_MAP()

  BEGIN_PROP_MAP(CVlrDiscoveryCtl)
    PROP_ENTRY_TYPE("ConnectButtonsVisible", 0x68030004, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("SupportInstrumentsLabelVisible", 0x68030003, CLSID_NULL, VT_BOOL)
  END_PROP_MAP()

  CVlrDiscoveryCtl();
  ~CVlrDiscoveryCtl() override;
  HRESULT FinalConstruct();
  void FinalRelease();

  // _VlrDiscoveryCtl
  HRESULT DropHandshake(IDispatch** ioInstrument) override;
  HRESULT put_IOSettingInfo(_CIOSettings* newVal) override;
  HRESULT get_IOSettingInfo(_CIOSettings** pVal) override;
  HRESULT get_ConnectButtonsVisible(VARIANT_BOOL* pVal) override;
  HRESULT put_ConnectButtonsVisible(VARIANT_BOOL newVal) override;
  HRESULT get_SupportInstrumentsLabelVisible(VARIANT_BOOL* pVal) override;
  HRESULT put_SupportInstrumentsLabelVisible(VARIANT_BOOL newVal) override;
  HRESULT get_VlrResourceClient_CategoryId(BSTR* pVal) override;
  HRESULT get_VlrResourceClient_CountryCode(LONG* pVal) override;
  HRESULT VlrResourceClient_LoadResources(LONG CountryCode) override;
  HRESULT putref_VlrResourceClient_Resources(IVlrResource* newVal) override;
  HRESULT get_VlrResourceClient_Resources(IVlrResource** pVal) override;

  // VlrResourceClient: the same four members under the locale manager's names.
  HRESULT get_CategoryId(BSTR* pVal) override { return get_VlrResourceClient_CategoryId(pVal); }
  HRESULT get_CountryCode(LONG* pVal) override { return get_VlrResourceClient_CountryCode(pVal); }
  HRESULT LoadResources(LONG CountryCode) override { return VlrResourceClient_LoadResources(CountryCode); }
  HRESULT get_Resources(IVlrResource** pVal) override { return get_VlrResourceClient_Resources(pVal); }
  HRESULT putref_Resources(IVlrResource* newVal) override { return putref_VlrResourceClient_Resources(newVal); }

  // A newly placed control (InitProperties) and a stored one (ReadProperties).
  HRESULT InitNew() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;

  // The face leaves the window before the window goes, whichever way it goes.
  HRESULT InPlaceDeactivate() override;
  HRESULT Close(DWORD dwSaveOption) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // The parts, for the control's hosts in tests and for the resource agent.
  DiscoveryFace* Face() const { return face_; }

  // WaitFormClient: the four scans in their order.
  void ScanAllBuses() override;

 protected:
  HRESULT CreateControlWindow(HWND parent, const RECT& pos) override;

 private:
  // Handlers of the parts.
  void identifyInstrumentBtn_Click();
  void connectBtn_Click();
  void disconnectBtn_Click();
  void advancedBtn_Click();
  void instrListView_Click();
  void instrListView_DblClick();
  void availableAddressList_MouseMove(int y_twips);

  // What the handlers and the members share.
  void SetIOSettingInfo(_CIOSettings* settings);
  void SetHostCaption(const std::string& host);
  void RefreshAddressList();
  void ScanGpibResources();
  void ScanSerialResources();
  void ScanLanResources();
  void ScanUsbResources();
  // Walks the sessions Find gives for the pattern, handing each address to `take`.
  template <class Take>
  void ScanResources(const char* pattern, Take take);
  vlr::forms::ListItem* FindInstrumentRow(const std::string& key);
  void IdentifyInstrument(const std::string& key, const std::string& address, bool connected);
  bool IsSupportedModel(const std::string& model);
  void ShowConnectButtons();
  void ShowConnectionState(bool connected);
  void LoadDefaultResources();
  void ApplyResources();
  void ReloadLocalHost();
  void OnShow();
  void FireSupportedModelSelected(bool supported);
  void FireDisconnect();
  void ShowError(const std::string& text);
  std::string Res(LONG id) const;
  void DetachFace();

  QPointer<DiscoveryFace> face_;
  CComPtr<_CIOSettings> settings_;
  CComPtr<IVlrIOManager> manager_;
  vlr::discovery::SerialPorts serial_;
  VARIANT_BOOL connect_buttons_visible_ = VARIANT_TRUE;
  VARIANT_BOOL support_label_visible_ = VARIANT_TRUE;
  bool all_models_ = false;
  std::string connected_host_;
  LONG resource_font_size_ = 8;
  vlr::forms::FormPtr<WaitForm> wait_;
};
