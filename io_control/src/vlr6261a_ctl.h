#pragma once
// The general purpose I/O control Vlr6261A: an instrument address, one I/O session of the I/O
// utilities server (opened through its manager or handed in by the host), formatted, raw and
// block transfers over it, its service requests as events, and its own dialogs.
#include <array>
#include <string>

#include "IVlrResource.h"
#include "Vlr6261A_disp.h"
#include "VlrIOUtils_disp.h"
#include "atl.h"
#include "atl_control.h"

// Dispatch ids of the properties the container hears about.
inline constexpr DISPID kDispOnSRQEnabled = 0x68030000;
inline constexpr DISPID kDispCountryCode = 0x68030001;
inline constexpr DISPID kDispTimeout = 0x68030004;
inline constexpr DISPID kDispReadWriteTerminator = 0x68030005;
inline constexpr DISPID kDispAddress = 0x68030006;

// The control's own error numbers: 0x80040000 plus a message id.
inline constexpr HRESULT kErrNoResource = static_cast<HRESULT>(0x800402F1);      // 753
inline constexpr HRESULT kErrTerminator = static_cast<HRESULT>(0x800402F2);      // 754
inline constexpr HRESULT kErrArrayTooSmall = static_cast<HRESULT>(0x800402F4);   // 756
inline constexpr HRESULT kErrArrayUnusable = static_cast<HRESULT>(0x800402F5);   // 757
inline constexpr HRESULT kErrCouldNotConnect = static_cast<HRESULT>(0x800403EB);  // 1003

// The face the control snaps to once: a 32-pixel square, in HIMETRIC.
inline constexpr LONG kFaceHiMetric = 847;

class CVlr6261A;

// Hears the held session's service requests for the control.
class CVlr6261ASessionSink : public IDispEventImpl<CVlr6261ASessionSink, IVlrIOSessionEventsHandler>,
                             public IVlrIOSessionEventsHandler {
 public:
  explicit CVlr6261ASessionSink(CVlr6261A* owner) : owner_(owner) {}
  HRESULT SRQ(BSTR address, BYTE status) override;

 private:
  CVlr6261A* owner_;
};

class CVlr6261A : public CComObjectRootEx<CComSingleThreadModel>,
                  public CComCoClass<CVlr6261A, &CLSID_Vlr6261A>,
                  public CComControl<CVlr6261A>,
                  public IDispatchImpl<CVlr6261A, _Vlr6261A>,
                  public IPersistPropertyBag,
                  public IPersistStreamInit,
                  public IProvideClassInfo2Impl<TypeDescOf_Vlr6261A>,
                  public IConnectionPointContainerImpl<CVlr6261A>,
                  public ISupportErrorInfoImpl<&IID__Vlr6261A> {
 public:
  CVlr6261A();
  ~CVlr6261A() override;

  DECLARE_REGISTRY_RESOURCEID(1)
  DECLARE_NOT_AGGREGATABLE(CVlr6261A)

  BEGIN_COM_MAP(CVlr6261A)
  COM_INTERFACE_ENTRY(_Vlr6261A)
  COM_INTERFACE_ENTRY(IDispatch)
  VLR_CONTROL_INTERFACE_ENTRIES(CVlr6261A)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistPropertyBag)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IProvideClassInfo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CVlr6261A)
  CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  CONNECTION_POINT_ENTRY(DIID___Vlr6261A)
  END_CONNECTION_POINT_MAP()

  // The pages, and the properties a browser edits on the connection page; persistence is the
  // control's own (IPersistPropertyBag below), not this map's.
  static const ATL_PROPMAP_ENTRY* GetPropertyMap();

  // _Vlr6261A
  HRESULT get_Address(BSTR* pVal) override;
  HRESULT put_Address(BSTR New_Address) override;
  HRESULT get_ReadWriteTerminator(VARIANT* pVal) override;
  HRESULT put_ReadWriteTerminator(VARIANT New_ReadWriteTerminator) override;
  HRESULT get_Timeout(VARIANT* pVal) override;
  HRESULT put_Timeout(VARIANT New_Timeout) override;
  HRESULT Enter(VARIANT* result, BSTR* Format) override;
  HRESULT Output(BSTR OutputString) override;
  HRESULT Disconnect() override;
  HRESULT ShowConnectDialog() override;
  HRESULT ShowInstrumentCommDialog(IVlrIOSession** ioobj) override;
  HRESULT ReadBytes(LONG NumberBytes, VARIANT* pVal) override;
  HRESULT WriteBytes(SAFEARRAY** Bytes) override;
  HRESULT Connect(BSTR* Address) override;
  HRESULT About() override;
  HRESULT get_IO(IVlrIOSession** pVal) override;
  HRESULT putref_IO(IVlrIOSession* new_io) override;
  HRESULT FindInstrumentAddresses(BSTR Expression, IDispatch** pVal) override;
  HRESULT get_IsConnected(VARIANT_BOOL* pVal) override;
  HRESULT get_CountryCode(LONG* pVal) override;
  HRESULT put_CountryCode(LONG New_CountryCode) override;
  HRESULT WriteIEEEBlock(BSTR command, VARIANT OutArray, IOControl_ByteOrder OutByteOrder,
                         IOControl_BlockType* OutDataSize) override;
  HRESULT ReadIEEEBlock(VARIANT* ResultArray, IOControl_ByteOrder InstrumentByteOrder,
                        IOControl_BlockType InstrumentDataSize) override;
  HRESULT get_OnSRQEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_OnSRQEnabled(VARIANT_BOOL New_OnSRQEnabled) override;

  // IPersist, IPersistPropertyBag, IPersistStreamInit
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

  // The container's size notifications.
  HRESULT SetExtent(DWORD aspect, SIZEL* p) override;
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  HRESULT OnDraw(ATL_DRAWINFO& di) override;

  // The held session raised a service request.
  void SessionServiceRequest(BYTE status);
  // The current language's resource object (for the screens).
  IVlrResource* LocaleResource() const { return m_LocaleResource; }

 private:
  bool Connected();
  void MarkChanged(DISPID dispid);
  HRESULT DoConnect(const std::u16string& address);
  HRESULT DoDisconnect();
  HRESULT AttachSession(IVlrIOSession* session, bool take_from_session);
  void SetSession(IVlrIOSession* session);  // unadvised from the old, advised to the new
  HRESULT ApplyServiceRequestSetting();
  HRESULT PutTerminator(const VARIANT& value);
  HRESULT EnsureSession();
  HRESULT LoadLocale(LONG country_code);
  HRESULT EnsureManager();
  HRESULT DoReadIEEEBlock(VARIANT* result, LONG byte_order, LONG block_type);
  HRESULT LoadProperties(IPropertyBag* bag);
  HRESULT SaveProperties(IPropertyBag* bag);
  void NewInstanceDefaults();
  void SizeToFace();
  std::u16string Message(LONG id) const;
  void FireDisconnect();

  std::u16string m_Address = u"GPIB0::22";
  CComVariant m_ReadWriteTerminator;
  LONG m_Timeout = 5000;
  std::array<std::u16string, 8> m_Messages;
  bool m_Resized = false;
  CComPtr<IVlrResource> m_LocaleResource;
  bool m_OnSRQEnabled = false;
  LONG m_CountryCode = 1;
  BYTE m_StatusRegisterHelper = 0;
  CComPtr<IVlrIOManager> m_IOManager;
  CComPtr<IVlrIOSession> m_IO;
  CComPtr<IUnknown> m_advised;  // the session the sink is connected to
  CVlr6261ASessionSink m_sink{this};
};
