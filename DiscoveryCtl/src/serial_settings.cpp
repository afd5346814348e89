/*
 * Keeps the line settings of the serial ports a scan finds and turns them into address strings. A
 * scan calls BeginScan, which settles the default configuration, and then AddPort for a found
 * port, which gives that port its own copy. Configure later takes the port's copy through the
 * modal dialog and back, and BuildSerialAddress writes it out as keywords. Run-time errors of the
 * forms library are caught here and returned as HRESULTs.
 */
#include "serial_settings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <thread>

#include "VlrDiscovery.h"
#include "VlrIOUtils.h"
#include "shared_resources.h"
#include "serial_dialog.h"

namespace vlr::discovery {
namespace {

// The outside class the control makes its configurations from.
constexpr CLSID kSerialConfigurationClass = make_guid("D13BFE71-79A8-48FF-B8FE-D62A56D3513E");

struct Keyword {
  LONG code;
  const char* text;
};
// The codes in these tables match those of the lists in the settings dialog; a code added there
// needs a keyword here, or its part of the address stays empty.
constexpr Keyword kParities[] = {{1, "NONE"}, {2, "ODD"}, {3, "EVEN"}};
constexpr LONG kBaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000};
constexpr Keyword kDataSizes[] = {{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}};
constexpr Keyword kHandshakes[] = {{2, "XON_XOFF"}, {3, "RTS_CTS"}, {4, "DTR_DSR"}};

template <size_t N>
std::string Lookup(const Keyword (&table)[N], LONG code) {
  for (const Keyword& k : table)
    if (k.code == code) return k.text;
  return {};
}

// A forms run-time error as a COM failure: the run time's own HRESULT for its error number
// and its description as error information.
HRESULT Report(const vlr::forms::ErrObject& e) {
  // Puts the low 16 bits of the error number under 0x800A0000: error 457, which is 0x1C9, becomes
  // 0x800A01C9.
  const HRESULT hr = static_cast<HRESULT>(0x800A0000u | (static_cast<ULONG>(e.Number) & 0xFFFFu));
  return AtlReportError(GUID_NULL, e.Description.c_str(), GUID_NULL, hr);
}

// Gives an empty string when the thread has no resource object or the text cannot be loaded, so a
// caption can still be built without it.
std::string ResourceText(LONG id) {
  CComPtr<IVlrResource> resource = ThreadSharedResources().resource;
  CComBSTR text;
  if (!resource || FAILED(resource->LoadResString(id, &text))) return {};
  return text.to_utf8();
}

}  // namespace

bool IsSerialEntry(const std::string& entry) {
  // Only the start counts: LAN hosts such as "gen.example.com" or "telecom-lab" are no ports.
  auto startsWith = [&entry](std::string_view prefix) {
    if (entry.size() < prefix.size()) return false;
    // Only the entry is upper-cased, so prefixes must be given in capitals; "asrl3" then matches
    // "ASRL". The cast keeps UTF-8 bytes above 127 from reaching toupper as negative numbers.
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(entry[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("COM") || startsWith("ASRL");
}

std::string BaudKeyword(LONG baud_rate) {
  return std::find(std::begin(kBaudRates), std::end(kBaudRates), baud_rate) != std::end(kBaudRates)
             ? std::to_string(baud_rate)
             : std::string();
}
std::string ParityKeyword(LONG parity) { return Lookup(kParities, parity); }
std::string DataSizeKeyword(LONG data_bits) { return Lookup(kDataSizes, data_bits); }
std::string HandshakeKeyword(LONG handshake) { return Lookup(kHandshakes, handshake); }

// All four values are read before *address is written, so a failed read leaves it as it was. COM3
// with 19200, parity 3, 7 bits and handshake 2 gives
// "COM3::BAUD=19200,PARITY=EVEN,SIZE=7,HANDSHAKE=XON_XOFF".
HRESULT BuildSerialAddress(const std::string& port, IVlrSerialConfig* config, std::string* address) {
  if (!config || !address) return E_POINTER;
  LONG baud = 0, parity = 0, bits = 0, handshake = 0;
  HRESULT hr = config->get_BaudRate(&baud);
  if (SUCCEEDED(hr)) hr = config->get_Parity(&parity);
  if (SUCCEEDED(hr)) hr = config->get_DataBits(&bits);
  if (SUCCEEDED(hr)) hr = config->get_Handshake(&handshake);
  if (FAILED(hr)) return hr;
  *address = port + "::BAUD=" + BaudKeyword(baud) + ",PARITY=" + ParityKeyword(parity) + ",SIZE=" +
             DataSizeKeyword(bits) + ",HANDSHAKE=" + HandshakeKeyword(handshake);
  return S_OK;
}

HRESULT NewSerialConfiguration(IVlrSerialConfig** config) {
  if (!config) return E_POINTER;
  *config = nullptr;
  return CoCreateInstance(kSerialConfigurationClass, nullptr, CLSCTX_ALL, IID_IVlrSerialConfig,
                          reinterpret_cast<void**>(config));
}

HRESULT CopySerialConfiguration(IVlrSerialConfig* from, IVlrSerialConfig* to) {
  if (!from || !to) return E_POINTER;
  using Getter = HRESULT (IVlrSerialConfig::*)(LONG*);
  using Putter = HRESULT (IVlrSerialConfig::*)(LONG);
  struct Step {
    Getter get;
    Putter put;
  };
  // A settings control may check each value against the ones already set: keep this order.
  static constexpr Step kOrder[] = {{&IVlrSerialConfig::get_BaudRate, &IVlrSerialConfig::put_BaudRate},
                                    {&IVlrSerialConfig::get_DataBits, &IVlrSerialConfig::put_DataBits},
                                    {&IVlrSerialConfig::get_Handshake, &IVlrSerialConfig::put_Handshake},
                                    {&IVlrSerialConfig::get_Parity, &IVlrSerialConfig::put_Parity}};
  // Stops at the first failure and undoes nothing: if the handshake cannot be put, baud rate and
  // data bits are already the new ones.
  for (const Step& s : kOrder) {
    LONG value = 0;
    HRESULT hr = (from->*s.get)(&value);
    if (SUCCEEDED(hr)) hr = (to->*s.put)(value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT FindSerialConfiguration(_CIOSettings* settings, IVlrSerialConfig** config) {
  if (!settings || !config) return E_POINTER;
  *config = nullptr;
  CComPtr<_Collection> objects;
  HRESULT hr = settings->get_IOConfigurationObjects(&objects);
  if (FAILED(hr)) return hr;
  if (objects) {
    LONG count = 0;
    hr = objects->Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 1; i <= count; ++i) {
      CComVariant index(i), item;
      hr = objects->Item(&index, &item);
      if (FAILED(hr)) return hr;
      // punkVal is meaningful only for these two types; reading it for VT_DISPATCH works because
      // IDispatch derives from IUnknown.
      if (item.vt != VT_DISPATCH && item.vt != VT_UNKNOWN) continue;
      // The caller gets the collection's own object, not a copy, with the reference that Detach
      // gives up.
      if (CComPtr<IVlrSerialConfig> found = CComPtr<IVlrSerialConfig>::from(item.punkVal)) {
        *config = found.Detach();
        return S_OK;
      }
    }
  }
  return NewSerialConfiguration(config);
}

void DropHandshake(IUnknown* ioInstrument) {
  CComPtr<IVlrSerialSession> serial = CComPtr<IVlrSerialSession>::from(ioInstrument);
  if (!serial) return;
  if (FAILED(serial->put_HandshakeOption2(1))) return;
  if (FAILED(serial->put_HandshakeOption3(0))) return;
  if (FAILED(serial->put_HandshakeOption1(0))) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

HRESULT SerialPorts::BeginScan(_CIOSettings* settings) {
  // A failed search leaves default_ empty, so the next scan tries again. AddPort refuses to work
  // without it, so in that case there are no ports to clear either.
  if (!default_) {
    const HRESULT hr = FindSerialConfiguration(settings, &default_);
    if (FAILED(hr)) return hr;
  }
  ports_ = {};
  return S_OK;
}

HRESULT SerialPorts::AddPort(const std::string& address) {
  if (!default_) return E_UNEXPECTED;
  CComPtr<IVlrSerialConfig> config;
  HRESULT hr = NewSerialConfiguration(&config);
  // A copy per port, so that what the user changes for one port reaches neither the default nor
  // the other ports.
  if (SUCCEEDED(hr)) hr = CopySerialConfiguration(default_, config);
  if (FAILED(hr)) return hr;
  try {
    ports_.Add(config, address);
  } catch (const vlr::forms::ErrorRaised& e) {
    return Report(e.err());
  }
  return S_OK;
}

// The pointer is borrowed from ports_, with no reference added for the caller; BeginScan empties
// ports_ and so gives up its hold on the object.
IVlrSerialConfig* SerialPorts::PortConfiguration(const std::string& address) {
  try {
    return ports_.Item(address);
  } catch (const vlr::forms::ErrorRaised&) {
    return nullptr;
  }
}

SerialIdentifyClick::SerialIdentifyClick(SerialPorts& ports) : ports_(ports) {}
SerialIdentifyClick::~SerialIdentifyClick() = default;

HRESULT SerialIdentifyClick::Configure(const std::string& entry, std::string* address) {
  if (!address) return E_POINTER;
  IVlrSerialConfig* config = ports_.PortConfiguration(entry);
  if (!config) {
    // As a keyed lookup of a missing port fails in the run time.
    vlr::forms::ErrObject e;
    e.Number = vlr::forms::vbErrInvalidCall;
    e.Description = vlr::forms::ErrorDescription(e.Number);
    return Report(e);
  }
  try {
    // The dialog stays for the next entry of the same click; SetRS232Settings below overwrites
    // what the previous port left in it.
    if (!dialog_) dialog_ = vlr::forms::NewForm<ComSettingsForm>();
    ComSettingsForm& dlg = *dialog_;
    dlg.SetCaption(entry + " " + ResourceText(IDS_DISCOVERY_SETTINGS));
    HRESULT hr = dlg.SetRS232Settings(config);
    if (FAILED(hr)) return hr;
    if (CComPtr<IVlrResource> resource = ThreadSharedResources().resource) {
      CComPtr<VlrResourceClient> client;
      hr = dlg.ResourceClient(&client);
      if (SUCCEEDED(hr)) hr = client->putref_Resources(resource);
      if (FAILED(hr)) return hr;
    }
    dlg.Show(vlr::forms::vbModal);
    vlr::forms::DoEvents();
    // Checked before anything is copied back, so a cancelled port keeps its configuration.
    if (dlg.Cancelled) return S_FALSE;
    CComPtr<IVlrSerialConfig> chosen;
    hr = dlg.RS232Settings(&chosen);
    // Written to the port's own object, so the next click starts from these values until a new
    // scan.
    if (SUCCEEDED(hr)) hr = CopySerialConfiguration(chosen, config);
    if (FAILED(hr)) return hr;
    dlg.Unload();
    return BuildSerialAddress(entry, config, address);
  } catch (const vlr::forms::ErrorRaised& e) {
    return Report(e.err());
  }
}

}  // namespace vlr::discovery
