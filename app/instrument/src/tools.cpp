/*
 * Offers the loaded plug-ins as a COM object, fills the Tools menu with them and runs the one the
 * user picks. A run goes from GetWaveform to Import, which hands the plug-in the active waveform
 * if it asks for one, calls it, reads its outcome and puts the new points into a new document or
 * over the active one. The plug-in list may be missing, and the members then behave as if there
 * were no plug-ins. The index is the same for the menu, the getters and GetWaveform.
 */
#include "tools.h"

#include "instrument_trap.h"
#include "menu.h"
#include "mod_methods.h"
#include "modal.h"
#include "runtime.h"

using namespace vlr::forms;
using namespace vlr::instrument;

namespace {

constexpr const char* kGetWaveformLocation = "CTools.GetWaveform()";

// Counts along the first dimension only: bounds 0 and 15999 give 16000. Anything that is not an
// array, or whose bounds cannot be read, counts as 0.
LONG ElementCount(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY) || !v.parray) return 0;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(v.parray, 1, &upper))) return 0;
  return upper - lower + 1;
}

// The kind is a set of flags to be tested with '&'. It is converted to a LONG first, since a
// late-bound property may come back in another numeric type.
LONG KindOf(IDispatch* plugin) {
  CComVariant kind;
  Check(GetByName(plugin, u"CType", &kind), "reading the plug-in's kind");
  Check(VariantChangeType(&kind, &kind, 0, VT_I4), "reading the plug-in's kind");
  return kind.lVal;
}

}  // namespace

HRESULT CTools::Create(InstrumentCommandHost& host, CTools** object, const std::string& toolsFolder) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CComObject<CTools>* created = nullptr;
  HRESULT hr = CComObject<CTools>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  // Only the address is kept, so the host must outlive the Tools object.
  created->host_ = &host;
  try {
    created->satellites_ = std::make_unique<CSatelliteMgr>(host, toolsFolder);
  } catch (const std::exception&) {
    // Without its list the Tools object still exists, with no plug-in.
  }
  // CreateInstance returns an object with a count of zero; this reference is the one the caller
  // receives.
  created->AddRef();
  *object = created;
  return S_OK;
}

// Drops the plug-ins once the last outside reference is gone, before the object itself is
// destroyed.
void CTools::FinalRelease() { satellites_.reset(); }

HRESULT CTools::InterfaceSupportsErrorInfo(REFIID riid) { return riid == __uuidof(_CTools) ? S_OK : S_FALSE; }

// An index outside the list is not an error here: the caller gets S_OK with a null object, and
// likewise an empty text from GetMenuItem.
HRESULT CTools::GetObjectItem(LONG* index, IDispatch** pVal) {
  if (!index || !pVal) return E_POINTER;
  *pVal = satellites_ ? satellites_->GetSatellite(*index).Detach() : nullptr;
  return S_OK;
}

HRESULT CTools::GetMenuItem(LONG* index, BSTR* pVal) {
  if (!index || !pVal) return E_POINTER;
  *pVal = Bstr(satellites_ ? satellites_->GetSatelliteMenu(*index) : std::string()).Detach();
  return S_OK;
}

HRESULT CTools::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = satellites_ ? satellites_->Count() : 0;
  return S_OK;
}

HRESULT CTools::GetWaveform(SHORT index, SHORT* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = GetWaveform(index);
  return S_OK;
}

// The menu already has its entry 0, which is reused for the first plug-in; only the others are
// loaded. Three plug-ins thus mean Load(1) and Load(2). The result is false only when there is no
// plug-in, so an error while the menu is being built is reported and still returns true.
bool CTools::CreateToolsMenu(Menu& entries) {
  const LONG count = satellites_ ? satellites_->Count() : 0;
  if (count == 0) return false;
  try {
    entries.SetCaption(satellites_->GetSatelliteMenu(0));
    entries.SetVisible(true);
    for (LONG i = 1; i < count; ++i) {
      Menu& entry = entries.Load(static_cast<int>(i));
      entry.SetCaption(satellites_->GetSatelliteMenu(i));
      entry.SetVisible(true);
    }
  } catch (const ErrorRaised&) {
    host_->HandleError("CTools.CreateToolsMenu()", kDetailsKind, kNoMessage, {});
  }
  return true;
}

SHORT CTools::GetWaveform(SHORT index) {
  CComPtr<IDispatch> plugin = satellites_ ? satellites_->GetSatellite(index) : nullptr;
  if (!plugin) {
    try {
      // Raised and caught on the spot, so that Err holds the subscript error when HandleError
      // reports it.
      RaiseError(vbErrSubscript);
    } catch (const ErrorRaised&) {
      host_->HandleError(kGetWaveformLocation, kDetailsKind, kNoMessage, {});
    }
    return wrFailed;
  }
  return Import(plugin, satellites_->GetSatelliteMenu(index));
}

SHORT CTools::Import(IDispatch* plugin, const std::string& menuText) {
  // A plug-in that rejects the host's country code is given 1 instead. A second refusal is
  // ignored, and the plug-in runs with the setting it has.
  if (FAILED(PutByName(plugin, u"CountryCode", CComVariant(host_->CountryCode()))))
    PutByName(plugin, u"CountryCode", CComVariant(static_cast<LONG>(1)));
  Form* main = host_->MainForm();
  // The main form may be missing, so each pointer change goes through this check.
  auto cursor = [main](int pointer) {
    if (main) main->SetMousePointer(pointer);
  };
  try {
    const LONG kind = KindOf(plugin);
    CComVariant wform;
    // The input is prepared before the hourglass appears, so the message about missing data is
    // shown with the normal pointer.
    if (kind & wtNeedsActiveWaveform) {
      InstrumentDocument* document = host_->ActiveDocument();
      if (!document || document->WaveformLength() == 0) {
        MessageBox(main && main->Loaded() ? main->hWnd() : nullptr, kNeedsDataText, App().Title.c_str(),
                   MB_ICONEXCLAMATION);
        return wrFailed;
      }
      CComPtr<IVlrWaveData> data = document->Document();
      if (!data) RaiseHresult(E_POINTER, "reaching the active document");
      CComVariant points;
      Check(data->get_Points(&points), "reading the active document's points");
      CComPtr<IVlrWaveformManager> manager = host_->GetWaveformManager();
      if (!manager) RaiseHresult(E_POINTER, "reaching the waveform manager");
      CComPtr<IVlrWaveMath> math;
      Check(manager->get_Math(&math), "reaching the waveform math");
      Check(math->ConvertToDouble(points, &wform), "converting the active document's points");
    }

    cursor(vbHourglass);
    DoEvents();
    double time = 0;
    VARIANT wformArg, timeArg;
    // Both arguments are passed by reference, so the plug-in writes straight into wform and time.
    // These VARIANTs own nothing and need no clearing.
    wformArg.vt = VT_BYREF | VT_VARIANT;
    wformArg.pvarVal = &wform;
    timeArg.vt = VT_BYREF | VT_R8;
    timeArg.pdblVal = &time;
    Check(CallByName(plugin, u"GetWaveform", {wformArg, timeArg}, nullptr), "running the plug-in");
    DoEvents();
    CComVariant outcome;
    // A call that returns without an error has not necessarily produced a waveform; the plug-in
    // reports that separately through this property.
    Check(GetByName(plugin, u"WaveFormResult", &outcome), "reading the plug-in's outcome");
    Check(VariantChangeType(&outcome, &outcome, 0, VT_I2), "reading the plug-in's outcome");
    const SHORT result = outcome.iVal;

    if (result == wrSuccess) {
      // The kind is read again because running the plug-in may have changed it, and the flags from
      // before the run would then send the data to the wrong place.
      const LONG kindAfter = KindOf(plugin);
      MathHost& math = host_->GetMathHost();
      if (kindAfter & wtNewDocument) {
        const LONG before = host_->DocumentCount();
        host_->LoadNewDoc(menuText, false);
        // With the maximum of documents open nothing opened (and the user was told): the data
        // must not land in whatever document happens to be active.
        if (host_->DocumentCount() <= before || !host_->ActiveDocument()) {
          cursor(vbDefault);
          return wrFailed;
        }
        if (kindAfter & wtNormalize) {
          LONG bits = 16;
          CComVariant scaled = NormalizeWaveformData(math, wform, false, bits);
          host_->AddArbitrary(scaled, false);
          host_->ActiveDocument()->SetDisplayNumPoints(ElementCount(wform));
        } else {
          host_->AddArbitrary(wform, false);
        }
      } else {
        InstrumentDocument* document = host_->ActiveDocument();
        CComPtr<IVlrWaveData> data = document ? document->Document() : nullptr;
        if (!data) RaiseHresult(E_POINTER, "reaching the active document");
        LONG n = 0;
        Check(data->get_DataPoints(&n), "reading the active document's length");
        CComPtr<IVlrArbitrarySegment> segment;
        CLSID clsid{};
        Check(CLSIDFromProgID(u"Velorin.ArbitrarySegment", &clsid), "finding the arbitrary segment");
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrArbitrarySegment),
                               reinterpret_cast<void**>(&segment)),
              "creating an arbitrary segment");
        // The segment gets the document's own length n, and Replace below is asked to cover n
        // points from position 0, which is the whole document.
        Check(segment->put_DataPoints(n), "sizing the segment");
        if (kindAfter & wtNormalize) {
          LONG bits = 12;
          Check(segment->put_Points(NormalizeWaveformData(math, wform, false, bits)), "filling the segment");
        } else {
          Check(segment->put_Points(wform), "filling the segment");
        }
        CComVariant points;
        Check(segment->get_Points(&points), "reading the segment");
        Check(data->Replace(0, n, points), "replacing the document's points");
      }
      host_->SetToolBarStates();
    }
    cursor(vbDefault);
    return result;
  } catch (const ErrorRaised&) {
    // Kept aside while the pointer is reset, so that the report still describes the original
    // failure.
    const ErrObject failure = Err();
    cursor(vbDefault);
    Err() = failure;
    host_->HandleError(kGetWaveformLocation, kDetailsKind, kNoMessage, {});
    return wrFailed;
  }
}
