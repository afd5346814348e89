#pragma once
// CFile: the File command object behind the Application's File property. It carries the File
// menu (new, open and import, close with a save prompt, save and save as, save all with the
// four-button prompt, instrument setup files, options, print and preview, exit) for the main
// window, the document windows and automation clients, and a few helpers for the rest of the
// program. The files themselves are CFileFormats'.
#include <memory>
#include <string>

#include "CFile_disp.h"
#include "atl.h"
#include "file_formats.h"
#include "file_host.h"
#include "form.h"

class frmQuestion;
class frmPrintPreview;

class CFile : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<CFile, _CFile> {
 public:
  BEGIN_COM_MAP(CFile)
  COM_INTERFACE_ENTRY(_CFile)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // SaveAllWaveforms' answers.
  static constexpr SHORT kGoOn = 1;
  static constexpr SHORT kCancelled = 2;

  static constexpr const char* kOpenFilter =
      "All Files (*.*)|*.*|Ferrowave Waveform (*.wvf)|*.wvf|CSV (comma delimited) (*.csv)|*.csv|"
      "Text (*.txt)|*.txt|PRN (space delimited) (*.prn)|*.prn";
  static constexpr const char* kSaveFilter =
      "Ferrowave Waveform (*.wvf)|*.wvf|CSV (comma delimited) (*.csv)|*.csv|Text (*.txt)|*.txt|"
      "PRN (space delimited) (*.prn)|*.prn|Picture (bit map)(*.bmp)|*.bmp|All Files (*.*)|*.*";
  static constexpr const char* kSetupFilter = "Ferrowave Arb (*.wfg)|*.wfg";

  // A new object (AddRef-ed into *file) over the application.
  static HRESULT Create(FileHost& host, CFile** file);

  CFile();
  ~CFile();
  void FinalRelease();

  // ---- The File menu, as the program calls it
  // Answers the name of the new document ("" when none was opened).
  std::string NewWaveform(const std::string& DocumentName = "Waveform");
  bool OpenWaveform(bool ShowOpenDialog = true, const std::string& FileName = "Waveform");
  bool CloseWaveform(bool PromptToSave = true);
  // False when a dialog was cancelled or the file could not be written whole.
  bool SaveWaveform();
  bool ShowSaveWaveformAs();
  SHORT SaveAllWaveforms();
  bool SaveSetup(bool ShowDialog = true, const std::string& FileName = "Settings");
  bool LoadSetup(bool ShowDialog = true, const std::string& FileName = "Settings");
  void PrintWaveform(bool ShowDialog = true);
  // ShowProperties, ShowPrintPreview and ExitApplication are the interface's own members below;
  // they end quietly on a failure and answer S_OK.

  // ---- Helpers for the program
  bool HasPrinter();
  bool ActivateIfOpen(const std::string& path);
  bool IsDecimalComma();
  bool IsReadOnlyFile(const std::string& path);
  // The save prompt's answer (6, 7, 5 or 2; 1 when it was closed otherwise; 0 on a failure).
  SHORT AskSave(const std::string& question);
  void CleanAll();
  vlr::files::CFileFormats& Formats() { return *formats_; }
  frmQuestion& QuestionForm();
  frmPrintPreview& PrintPreviewForm();

  // ---- _CFile
  HRESULT NewWaveform(BSTR* DocumentName, BSTR* pVal) override;
  HRESULT OpenWaveform(VARIANT_BOOL* ShowOpenDialog, BSTR* FileName, VARIANT_BOOL* pVal) override;
  HRESULT CloseWaveform(VARIANT_BOOL* PromptToSave, VARIANT_BOOL* pVal) override;
  HRESULT SaveWaveform(VARIANT_BOOL* pVal) override;
  HRESULT ShowSaveWaveformAs(VARIANT_BOOL* pVal) override;
  HRESULT SaveAllWaveforms(SHORT* pVal) override;
  HRESULT SaveSetup(VARIANT_BOOL* ShowDialog, BSTR* FileName, VARIANT_BOOL* pVal) override;
  HRESULT LoadSetup(VARIANT_BOOL* ShowDialog, BSTR* FileName, VARIANT_BOOL* pVal) override;
  HRESULT ShowProperties() override;
  HRESULT ShowPrintPreview() override;
  HRESULT PrintWaveform(VARIANT_BOOL* ShowDialog) override;
  HRESULT ExitApplication() override;

 private:
  // Saves the active document to path; when the path differs from name the caption follows.
  bool SaveActiveTo(const std::string& path, const std::string& name);
  // Opens the new document window for a file; null when none could be opened.
  FileDocument* OpenDocumentFor(const std::string& path);

  FileHost* host_ = nullptr;
  std::unique_ptr<vlr::files::CFileFormats> formats_;
  vlr::forms::FormPtr<frmQuestion> question_;
  vlr::forms::FormPtr<frmPrintPreview> preview_;
  bool newInProgress_ = false;
};
