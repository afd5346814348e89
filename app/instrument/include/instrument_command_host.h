#pragma once
// What the Communications and Tools command objects and their dialogs need of the application
// beyond what the instrument wrapper needs: the wrapper itself, the main window, the documents,
// the waveform manager, the math services and the segment insertion. The application implements
// it (directly or through a bridge); tests give a fake.
#include <string>

#include "VlrWaveformEditor.h"
#include "atl.h"
#include "com_types.h"
#include "instrument_host.h"

class CArb;
class MathHost;

namespace vlr::forms {
class Form;
}

// A document window (frmDocument) as the download and the import see it.
class InstrumentDocument {
 public:
  virtual ~InstrumentDocument() = default;
  // Number of points of its waveform, 0 on any failure.
  virtual LONG WaveformLength() = 0;
  // The document its view shows; null on failure.
  virtual CComPtr<IVlrWaveData> Document() = 0;
  // The send parameters kept with the document (by default "VOLATILE", 1000 Hz, 0.1 Vpp,
  // 0 V); failures are ignored.
  virtual void GetWaveformParameters(std::string& name, double& frequency, double& amplitude, double& offset) = 0;
  virtual void SetWaveformParameters(const std::string& name, double frequency, double amplitude,
                                     double offset) = 0;
  // The number of points its view control shows across its width.
  virtual void SetDisplayNumPoints(LONG points) = 0;
};

class InstrumentCommandHost : public InstrumentHost {
 public:
  // The error reporter's call-stack log.
  virtual void AddToStack(const std::string& procedureName) = 0;
  // Whether a current language resource object exists yet (not while the application object
  // is still being created).
  virtual bool HasCurrentResource() = 0;
  // The current language's text of a string id.
  virtual std::string LoadResString(LONG id) = 0;
  // Opens the contents of the program's help.
  virtual void ShowContentAndIndex() = 0;

  // ---- the application object
  // The one instrument wrapper (null while there is none).
  virtual CArb* GetArb() = 0;
  // Visible: false when started by automation and not yet shown.
  virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  // The main window, owner of modal dialogs (null: no owner).
  virtual vlr::forms::Form* MainForm() = 0;
  // The main window's menus and toolbar follow the connection and the documents.
  virtual void UpdateMenuButtons() = 0;
  virtual void SetToolBarStates() = 0;

  // ---- documents
  virtual CComPtr<IVlrWaveformManager> GetWaveformManager() = 0;
  // The application as the number conversions (DenormalizeWaveformData, NormalizeWaveformData)
  // know it: they report their failures through it.
  virtual MathHost& GetMathHost() = 0;
  // The active document window, null when there is none.
  virtual InstrumentDocument* ActiveDocument() = 0;
  virtual LONG DocumentCount() = 0;
  // Opens a document window keyed and captioned by the name (made unique), which becomes the
  // active one; with the maximum of documents open it reports that and opens nothing.
  virtual void LoadNewDoc(const std::string& name, bool readOnly) = 0;
  // Adds the points as one arbitrary segment to the active document (the Edit object's
  // InsertSegment.AddArbitrary with no view).
  virtual void AddArbitrary(VARIANT& wfData, bool normalizeData) = 0;
};
