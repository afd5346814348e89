#pragma once
// Application: the root of the program's automation model and the owner of everything that lives
// as long as the program: the command objects, the instrument wrapper, the options new
// documents start with and the open document windows. It is also the host the command objects
// of the math, instrument and file parts are built on.
#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "Vlr81470App_disp.h"
#include "arb.h"
#include "atl.h"
#include "file_host.h"
#include "form.h"
#include "instrument_command_host.h"
#include "math_host.h"
#include "reg_property_bag.h"

class CInsertSegment;
class CMath;
class CInsertSegmentDispatch;
class CMathDispatch;
class CFile;
class CCommunications;
class CTools;

class CEdit;
class CView;
class CWindow;
class CHelp;
class frmMain;
class frmDocument;

inline constexpr LONG kMaxDocuments = 15;

// The host interfaces of the math and file parts name members alike with different results
// (ActiveDocument), so the Application object serves each through a bridge of its own.
class CApplication;
class MathBridge : public MathHost {
 public:
  explicit MathBridge(CApplication& app) : app_(app) {}
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {}) override;
  void AddToStack(const std::string& procedureName) override;
  CComPtr<IVlrWaveformManager> GetWaveformManager() override;
  vlr::forms::Form* MainForm() override;
  void LocalizeForm(vlr::forms::Form& form) override;
  std::string LoadResString(LONG id) override;
  void ContentItem(LONG contextId) override;
  MathDocument* ActiveDocument() override;
  bool Visible() override;
  void FocusMainForm() override;
  LONG DisplayLength() override;
  LONG Smoothing() override;
  bool ExpandToFit() override;
  bool YMarkers() override;
  bool PinMarkers() override;
  void UpdateMenuButtons() override;
  bool IsClipboardEmpty(LONG* count = nullptr) override;
  CInsertSegment& InsertSegment() override;

 private:
  CApplication& app_;
};

class FileBridge : public FileHost {
 public:
  explicit FileBridge(CApplication& app) : app_(app) {}
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {}) override;
  CComPtr<IVlrWaveformManager> GetWaveformManager() override;
  FileDocument* ActiveDocument() override;
  HWND MainWindow() override;
  std::string LoadNewDoc(const std::string& name, bool readOnly) override;
  LONG DocumentCount() override;
  std::vector<FileDocument*> Documents() override;
  void UnloadDoc(FileDocument& document) override;
  bool Visible() override;
  vlr::forms::Form* MainForm() override;
  void SetMousePointer(int pointer) override;
  void FocusMainWindow() override;
  std::string LoadResString(LONG id) override;
  void LocalizeForm(vlr::forms::Form& form) override;
  void ContentItem(LONG contextId) override;
  void ShowProperties() override;
  void ReleaseApplication() override;
  bool IsConnected() override;
  CComPtr<IVlr81470Server> GetArb() override;
  void CommandError(const std::string& prefix, bool showErrors) override;
  void WaitMilliseconds(double milliseconds) override;
  void AddSine(LONG points, double amplitude, double offset, LONG cycles, double phase) override;
  void AddTriangle(LONG points, double amplitude, double offset, LONG cycles, double phase) override;
  void AddRamp(LONG points, double amplitude, double offset, LONG cycles, double phase) override;
  void AddSquare(LONG points, double amplitude, double offset, LONG cycles, double phase, double dutyCycle) override;
  void AddSinc(LONG points, double amplitude, double offset, LONG cycles, double phase, LONG zeroCrossings) override;
  void AddExpRise(LONG points, double amplitude, double offset, LONG cycles, double phase, double dampFactor) override;
  void AddExpFall(LONG points, double amplitude, double offset, LONG cycles, double phase, double dampFactor) override;
  void AddDC(LONG points, double offset) override;
  void AddNoise(LONG points, double amplitude, double offset) override;
  void AddArbitrary(const std::vector<std::int32_t>& points) override;
  void AddArbitraryFractions(const std::vector<double>& fractions) override;

 private:
  // Appends one arbitrary segment of the array's first `count` elements (VT_I4 or VT_R8).
  void AppendArbitrary(VARTYPE type, const void* values, size_t count);
  CApplication& app_;
};

class InstrumentBridge : public InstrumentCommandHost {
 public:
  explicit InstrumentBridge(CApplication& app) : app_(app) {}
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {}) override;
  LONG CountryCode() override;
  void LocalizeForm(vlr::forms::Form& form) override;
  void ContentItem(LONG contextId) override;
  void AddToStack(const std::string& procedureName) override;
  bool HasCurrentResource() override;
  std::string LoadResString(LONG id) override;
  void ShowContentAndIndex() override;
  CArb* GetArb() override;
  bool Visible() override;
  void SetVisible(bool visible) override;
  vlr::forms::Form* MainForm() override;
  void UpdateMenuButtons() override;
  void SetToolBarStates() override;
  CComPtr<IVlrWaveformManager> GetWaveformManager() override;
  MathHost& GetMathHost() override;
  InstrumentDocument* ActiveDocument() override;
  LONG DocumentCount() override;
  void LoadNewDoc(const std::string& name, bool readOnly) override;
  void AddArbitrary(VARIANT& wfData, bool normalizeData) override;

 private:
  CApplication& app_;
};

class CApplication : public CComObjectRootEx<CComSingleThreadModel>,
                     public IDispatchImpl<CApplication, _Application>,
                     public CArbEvents {
 public:
  BEGIN_COM_MAP(CApplication)
    COM_INTERFACE_ENTRY(_Application)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  CApplication();
  ~CApplication() override;
  // The initialisation and the termination of the object.
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- _Application
  HRESULT get_File(IDispatch** pVal) override;
  HRESULT get_Edit(_CEdit** pVal) override;
  HRESULT get_View(_CView** pVal) override;
  HRESULT get_Math(_CMath** pVal) override;
  HRESULT get_Communications(IDispatch** pVal) override;
  HRESULT get_Tools(IDispatch** pVal) override;
  HRESULT get_Window(_CWindow** pVal) override;
  HRESULT get_Help(_CHelp** pVal) override;
  HRESULT get_CountryCode(LONG* pVal) override;
  HRESULT put_CountryCode(LONG* newVal) override;
  HRESULT put_Visible(VARIANT_BOOL newVal) override;
  HRESULT get_Visible(VARIANT_BOOL* pVal) override;
  HRESULT get_Waveforms(BSTR* Caption, _CWaveform** pVal) override;
  HRESULT get_DocumentCount(LONG* pVal) override;

  // ---- Members for the program's own code
  CArb* Arb() const { return arb_; }
  LONG Smoothing = 7;
  LONG DisplayLength = 16000;
  double YMin = -1.0;
  double YMax = 1.0;
  LONG QuantizationBits = 12;
  bool QuantizationLevel = true;
  bool CursorOn = false;
  bool ExpandToFit = false;
  bool SegmentMarks = true;
  bool ConnectDots = true;
  bool GridOn = true;
  LONG StoredCountryCode() const { return countryCode_; }
  bool IsVisible() const { return visible_; }
  // The termination has begun (the windows are going with it).
  bool Terminating() const { return terminated_; }
  // A Qt object that lives as long as this object: work queued for it goes with it.
  QObject& Lifetime() { return *lifetime_; }
  LONG DocumentTotal() const { return documentCount_; }

  frmMain& TheMainForm();
  bool MainFormMade() const { return static_cast<bool>(main_); }
  void Arrange(SHORT mode);
  void SetToolBarStates();
  frmDocument* ActiveDocumentWindow();
  void UnloadDoc(frmDocument& document);
  std::string LoadNewDoc(const std::string& name, bool readOnly);
  const std::string& NewDocName() const { return newDocName_; }
  CRegPropertyBag& MyPropBag();
  bool IsDocNameInUse(const std::string& name);
  std::string CheckForDuplicationNames(const std::string& name);
  // The loaded document windows, in load order.
  std::vector<frmDocument*> DocumentWindows() const;
  // A document window's unload: the count goes down and the main window refreshes.
  void DocumentUnloaded(frmDocument& document);

  CEdit& EditObject() const { return *edit_; }
  CView& ViewObject() const { return *view_; }
  CWindow& WindowObject() const { return *window_; }
  CHelp& HelpObject() const { return *help_; }
  // The command objects of other parts of the program, null until they are built in.
  IDispatch* FileObject() const { return file_; }
  CFile* FileCommands() const { return fileCommands_; }
  CMath* MathCommands() const { return math_.get(); }
  CInsertSegment* InsertSegmentCommands() const { return insert_.get(); }
  // Their automation faces, as Math and Edit.InsertSegment hand them to clients.
  _CMath* MathObject() const;
  _CInsertSegment* InsertSegmentObject() const;
  MathHost& MathHostBridge() { return mathBridge_; }
  FileHost& FileHostBridge() { return fileBridge_; }
  IDispatch* CommunicationsObject() const { return communications_; }
  IDispatch* ToolsObject() const { return tools_; }
  CCommunications* CommunicationsCommands() const { return communicationsCommands_; }
  CTools* ToolsCommands() const { return toolsCommands_; }
  InstrumentCommandHost& InstrumentHostBridge() { return instrumentBridge_; }
  // Whether the segment-insertion commands are there.
  bool HasInsertSegment() const;

  // Writes the settings now (the termination does it too).
  void WriteSettings();

  // ---- For the bridges
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {});
  void LocalizeForm(vlr::forms::Form& form);
  void ContentItem(LONG contextId);
  LONG CountryCode();
  HWND MainWindow();

  // ---- CArbEvents
  void OnConnect(const std::u16string& connectionName) override;
  void OnDisconnect(const std::u16string& connectionName) override;

 private:
  void ReadSettings();
  void PruneClosedDocuments();

  CComPtr<IUnknown> arbHold_;
  CArb* arb_ = nullptr;
  MathBridge mathBridge_{*this};
  FileBridge fileBridge_{*this};
  CComPtr<IDispatch> file_, communications_, tools_;
  CFile* fileCommands_ = nullptr;
  CCommunications* communicationsCommands_ = nullptr;
  CTools* toolsCommands_ = nullptr;
  InstrumentBridge instrumentBridge_{*this};
  std::unique_ptr<CInsertSegment> insert_;
  std::unique_ptr<CMath> math_;
  CComPtr<IUnknown> insertObjectHold_, mathObjectHold_;
  CInsertSegmentDispatch* insertObject_ = nullptr;
  CMathDispatch* mathObject_ = nullptr;
  CComPtr<IUnknown> editHold_, viewHold_, windowHold_, helpHold_;
  CEdit* edit_ = nullptr;
  CView* view_ = nullptr;
  CWindow* window_ = nullptr;
  CHelp* help_ = nullptr;
  std::unique_ptr<CRegPropertyBag> bag_;
  vlr::forms::FormPtr<frmMain> main_;
  std::vector<vlr::forms::FormPtr<frmDocument>> documents_;
  LONG documentCount_ = 0;
  LONG countryCode_ = 1;
  bool visible_ = false;
  std::string newDocName_;
  bool terminated_ = false;
  std::unique_ptr<QObject> lifetime_ = std::make_unique<QObject>();
};
