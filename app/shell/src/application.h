#pragma once
// Application: the root of the program's automation model and the owner of everything that lives
// as long as the program: the command objects, the instrument wrapper, the options new
// documents start with and the open document windows. It is also the host the command objects
// of the math, instrument and file parts are built on.
#include <memory>
#include <string>
#include <vector>

#include "Vlr81470App_disp.h"
#include "arb.h"
#include "atl.h"
#include "file_host.h"
#include "form.h"
#include "instrument_host.h"
#include "math_host.h"
#include "reg_property_bag.h"

class CEdit;
class CView;
class CWindow;
class CHelp;
class frmMain;
class frmDocument;

inline constexpr LONG kMaxDocuments = 15;

class CApplication : public CComObjectRootEx<CComSingleThreadModel>,
                     public IDispatchImpl<CApplication, _Application>,
                     public MathHost,
                     public FileHost,
                     public InstrumentHost,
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
  HRESULT get_Math(IDispatch** pVal) override;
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
  IDispatch* MathObject() const { return math_; }
  IDispatch* CommunicationsObject() const { return communications_; }
  IDispatch* ToolsObject() const { return tools_; }
  // Whether the segment-insertion commands are there.
  bool HasInsertSegment() const;

  // Writes the settings now (the termination does it too).
  void WriteSettings();

  // ---- MathHost, FileHost, InstrumentHost
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {}) override;
  void AddToStack(const std::string& procedureName) override;
  CComPtr<IVlrWaveformManager> GetWaveformManager() override;
  vlr::forms::Form* MainForm() override;
  void LocalizeForm(vlr::forms::Form& form) override;
  std::string LoadResString(LONG id) override;
  void ContentItem(LONG contextId) override;
  FileDocument* ActiveDocument() override;
  HWND MainWindow() override;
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
  LONG CountryCode() override;

  // ---- CArbEvents
  void OnConnect(const std::u16string& connectionName) override;
  void OnDisconnect(const std::u16string& connectionName) override;

 private:
  void ReadSettings();
  void PruneClosedDocuments();

  CComPtr<IUnknown> arbHold_;
  CArb* arb_ = nullptr;
  CComPtr<IDispatch> file_, math_, communications_, tools_;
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
};
