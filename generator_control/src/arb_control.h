#pragma once
// vlr81470Arb, the waveform generator control: one generator server root object for the
// instance's life, its subsystem objects handed out, the service-request enables with an event
// for each request, an event when the connection closes, the search, setup and about dialogs,
// a language switch, and its settings kept in the host's bag and in the per-user store.
//
// Its operations trap their failures, report them through the thread's error reporter and
// return success; only Timeout put and a connected Query pass failures on.
#include <string>

#include "Vlr81470Lib_disp.h"
#include "VlrIOUtils_disp.h"
#include "atl.h"
#include "atl_control.h"

class Cvlr81470Arb;

// The instance's link to its session's service-request event.
class CArbIOEvents : public IDispEventImpl<CArbIOEvents, IVlrIOSessionEventsHandler>,
                     public IVlrIOSessionEventsHandler {
 public:
  explicit CArbIOEvents(Cvlr81470Arb* owner) : owner_(owner) {}
  HRESULT SRQ(BSTR Address, BYTE StatusByte) override;
  // Drops the session held and advises on the new one (null: none).
  void Set(IVlrIOSession* session);

 private:
  Cvlr81470Arb* owner_;
  CComPtr<IVlrIOSession> session_;
};

class Cvlr81470Arb : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<Cvlr81470Arb, &CLSID_vlr81470Arb>,
                     public CComControl<Cvlr81470Arb>,
                     public IDispatchImpl<Cvlr81470Arb, _vlr81470Arb>,
                     public IPersistStreamInitImpl<Cvlr81470Arb>,
                     public IPersistPropertyBagImpl<Cvlr81470Arb>,
                     public IProvideClassInfo2Impl<TypeDescOf_vlr81470Arb>,
                     public IConnectionPointContainerImpl<Cvlr81470Arb>,
                     public ICategorizeProperties {
 public:
  Cvlr81470Arb();
  ~Cvlr81470Arb() override;
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(Cvlr81470Arb)
    COM_INTERFACE_ENTRY(_vlr81470Arb)
    COM_INTERFACE_ENTRY(IDispatch)
    VLR_CONTROL_INTERFACE_ENTRIES(Cvlr81470Arb)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(IPersistPropertyBag)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ICategorizeProperties)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(Cvlr81470Arb)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    CONNECTION_POINT_ENTRY(DIID___vlr81470Arb)
  END_CONNECTION_POINT_MAP()

  // The pages only: the stored properties are read and written by the control itself.
  BEGIN_PROP_MAP(Cvlr81470Arb)
    PROP_PAGE(CLSID_Vlr81470MainPP)
    PROP_PAGE(CLSID_Vlr81470StatusPP)
    PROP_PAGE(CLSID_Vlr81470QuestPP)
  END_PROP_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // _vlr81470Arb
  HRESULT Action(LONG* TheAction, SAFEARRAY** Args, VARIANT* pResult) override;
  HRESULT put_Timeout(LONG* newVal) override;
  HRESULT get_Timeout(LONG* pVal) override;
  HRESULT put_QuestionableCondition(SHORT newVal) override;
  HRESULT get_QuestionableCondition(SHORT* pVal) override;
  HRESULT get_EnableStandardEventValue(BYTE* pVal) override;
  HRESULT put_EnableStandardEventValue(BYTE newVal) override;
  HRESULT get_StatusRegisterEnableValue(BYTE* pVal) override;
  HRESULT put_StatusRegisterEnableValue(BYTE newVal) override;
  HRESULT get_ServiceRequestsEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_ServiceRequestsEnabled(VARIANT_BOOL* newVal) override;
  HRESULT put_Address(BSTR newVal) override;
  HRESULT get_Address(BSTR* pVal) override;
  HRESULT put_IDOnInitialize(VARIANT_BOOL newVal) override;
  HRESULT get_IDOnInitialize(VARIANT_BOOL* pVal) override;
  HRESULT put_ResetOnInitialize(VARIANT_BOOL newVal) override;
  HRESULT get_ResetOnInitialize(VARIANT_BOOL* pVal) override;
  HRESULT ShowAboutBox() override;
  HRESULT ShowSearch(VARIANT_BOOL* pVal) override;
  HRESULT ShowSetups() override;
  HRESULT get_AM(IVlr81470AM** pVal) override;
  HRESULT get_Apply(IVlr81470Apply** pVal) override;
  HRESULT get_BM(IVlr81470BM** pVal) override;
  HRESULT get_Burst(IVlr81470Burst** pVal) override;
  HRESULT get_Calibration(IVlr81470Calibration** pVal) override;
  HRESULT CloseConnection() override;
  HRESULT Connect(VARIANT ConnectionName, VARIANT IOProgID, VARIANT IDDevice, VARIANT ResetDevice) override;
  HRESULT get_Connected(VARIANT_BOOL* pVal) override;
  HRESULT get_ConnectionName(BSTR* pVal) override;
  HRESULT put_CountryCode(LONG newVal) override;
  HRESULT get_CountryCode(LONG* pVal) override;
  HRESULT get_Data(IVlr81470Data** pVal) override;
  HRESULT get_Display(IVlr81470Display** pVal) override;
  HRESULT get_FM(IVlr81470FM** pVal) override;
  HRESULT get_Format(IVlr81470Format** pVal) override;
  HRESULT get_Frequency(IVlr81470Frequency** pVal) override;
  HRESULT get_FSKey(IVlr81470FSKey** pVal) override;
  HRESULT get_Function_(IVlr81470Function** pVal) override;
  HRESULT GetScreenImage(IPictureDisp** pVal) override;
  HRESULT get_IEEE488(IVlr81470IEEE488** pVal) override;
  HRESULT get_IO(IVlrIOSession** pVal) override;
  HRESULT get_Marker(IVlr81470Marker** pVal) override;
  HRESULT get_Memory(IVlr81470Memory** pVal) override;
  HRESULT get_Output(IVlr81470Output** pVal) override;
  HRESULT get_Phase(IVlr81470Phase** pVal) override;
  HRESULT get_Pulse(IVlr81470Pulse** pVal) override;
  HRESULT get_Setup(IVlr81470Setup** pVal) override;
  HRESULT get_Status(IVlr81470Status** pVal) override;
  HRESULT get_Sweep(IVlr81470Sweep** pVal) override;
  HRESULT get_System(IVlr81470System** pVal) override;
  HRESULT get_Trigger(IVlr81470Trigger** pVal) override;
  HRESULT get_Unit(IVlr81470Unit** pVal) override;
  HRESULT get_Voltage(IVlr81470Voltage** pVal) override;
  HRESULT Query(BSTR* Command, BSTR* pVal) override;

  // ICategorizeProperties
  HRESULT MapPropertyToCategory(LONG dispid, LONG* ppropcat) override;
  HRESULT GetCategoryName(LONG propcat, LONG lcid, BSTR* pbstrName) override;

  // Persistence: the host's bag (and its stream) hold the ten stored values.
  HRESULT InitNew() override;
  HRESULT IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog* log, const ATL_PROPMAP_ENTRY* map);
  HRESULT IPersistPropertyBag_Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll, const ATL_PROPMAP_ENTRY* map);
  HRESULT IPersistStreamInit_Load(IStream* stream, const ATL_PROPMAP_ENTRY* map);
  HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty, const ATL_PROPMAP_ENTRY* map);

  // The face and its fixed size.
  HRESULT OnDraw(ATL_DRAWINFO& di) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* psizel) override;
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  // UserMode is asked for when it matters, so an ambient change needs nothing.
  HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }

  void OnSessionSRQ(BYTE status);

 private:
  void InitProperties();
  void ReadProperties(IPropertyBag* bag);
  void WriteProperties(IPropertyBag* bag);
  void ConnectTo(const VARIANT* name, const VARIANT* progId, const VARIANT* id, const VARIANT* reset);
  void EnableSRQs();
  void DisableSRQs();
  bool UserMode();
  void Announce(DISPID dispid);
  void ClosingCall();
  CComPtr<IVlrIOSession> Session();
  template <class I>
  HRESULT Forward(const char* location, HRESULT (IVlr81470Server::*getter)(I**), I** pVal);

  CComPtr<IVlr81470Server> generator_;
  CArbIOEvents ioEvents_;
  bool connected_ = false;
  std::u16string address_;
  bool resetOnInitialize_ = false;
  bool idOnInitialize_ = false;
  BYTE eseValue_ = 0;
  BYTE sreValue_ = 0;
  bool srqEnabled_ = false;
  SHORT questionable_ = 0;
  std::u16string ioProgId_;
  LONG timeout_ = 10000;
};

// Fixed facts of the control.
inline constexpr const char16_t* kDefaultAddress = u"GPIB0::10::INSTR";
inline constexpr const char16_t* kDefaultIOProgID = u"NONE";
inline constexpr LONG kDefaultTimeout = 10000;
inline constexpr int kControlWidthTwips = 1330;
inline constexpr int kControlHeightTwips = 605;
inline constexpr WORD kSurfaceBitmap = 1;
