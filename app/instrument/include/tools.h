#pragma once
// CTools: the application's Tools command object. It offers the import plug-ins found at
// start-up to automation clients, builds their entries of the main window's Tools menu, and
// runs one import: the plug-in's request, then its 16-bit values scaled to the document's full
// scale in a new document (or in place of the active one's points).
#include <memory>
#include <string>

#include "Vlr81470AppInstrument_disp.h"
#include "atl.h"
#include "instrument_command_host.h"
#include "satellite_mgr.h"

namespace vlr::forms {
class Menu;
}

// The plug-in kind flags and outcome codes.
enum WaveformToolType : LONG { wtNeedsActiveWaveform = 1, wtNewDocument = 2, wtNormalize = 4 };
enum WaveformToolResult : SHORT { wrSuccess = 1, wrNotCompleted = 2, wrFailed = 3 };

class CTools : public CComObjectRootEx<CComSingleThreadModel>,
               public IDispatchImpl<CTools, _CTools>,
               public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CTools)
  COM_INTERFACE_ENTRY(_CTools)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static constexpr const char* kNeedsDataText = "Waveform Tool Requires data in the Active waveform!";

  // A new command object (AddRef-ed into *object); it scans `toolsFolder` (empty: the Tools
  // folder beside the program) at once.
  static HRESULT Create(InstrumentCommandHost& host, CTools** object, const std::string& toolsFolder = {});

  void FinalRelease();
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- _CTools
  HRESULT GetObjectItem(LONG* index, IDispatch** pVal) override;
  HRESULT GetMenuItem(LONG* index, BSTR* pVal) override;
  HRESULT get_Count(LONG* pVal) override;
  HRESULT GetWaveform(SHORT index, SHORT* pVal) override;

  // ---- for the application
  // Captions entry 0 of the main window's Tools menu array and loads one more per plug-in;
  // false when there is none, and the menu stays hidden.
  bool CreateToolsMenu(vlr::forms::Menu& entries);
  SHORT GetWaveform(SHORT index);

 private:
  SHORT Import(IDispatch* plugin, const std::string& menuText);

  InstrumentCommandHost* host_ = nullptr;
  std::unique_ptr<CSatelliteMgr> satellites_;
};
