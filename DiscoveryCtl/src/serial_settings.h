#pragma once
// Serial ports of the discovery control: the default line settings a host hands over, one
// configuration per port found by the last serial scan, the settings dialog shown before a
// port is identified, the address that carries the settings, and dropping the handshake of a
// session after a failed identification.
//
// Strings are UTF-8. Failures are HRESULTs with the thread's error information set, as COM
// calls leave them, so the control reports them with the description it reads from there.
#include <string>

#include "IVlrSerialConfig.h"
#include "atl.h"
#include "form.h"
#include "runtime.h"

struct _CIOSettings;
class ComSettingsForm;

namespace vlr::discovery {

// An address-list entry is a serial port when it starts with "COM" or "ASRL", in any case.
bool IsSerialEntry(const std::string& entry);

// The keywords of the serial address; "" for a code the address does not know.
std::string BaudKeyword(LONG baud_rate);    // 300 ... 128000: the number in decimal
std::string ParityKeyword(LONG parity);     // 1 NONE, 2 ODD, 3 EVEN
std::string DataSizeKeyword(LONG data_bits);  // 5 ... 8
std::string HandshakeKeyword(LONG handshake);  // 2 XON_XOFF, 3 RTS_CTS, 4 DTR_DSR

// "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR". Reads baud rate, parity, data bits
// and handshake in that order; the first read that fails is the result.
HRESULT BuildSerialAddress(const std::string& port, IVlrSerialConfig* config, std::string* address);

// A new configuration object of the RS-232 settings class, with that class's initial values.
HRESULT NewSerialConfiguration(IVlrSerialConfig** config);
// Copies baud rate, data bits, handshake and parity, in that order.
HRESULT CopySerialConfiguration(IVlrSerialConfig* from, IVlrSerialConfig* to);
// The first item of the settings' IOConfigurationObjects that is a serial configuration,
// whatever its key (items that are none are passed over); a new configuration when there is
// none or no collection.
HRESULT FindSerialConfiguration(_CIOSettings* settings, IVlrSerialConfig** config);

// After a failed identification: DTR on, RTS off, no flow control, then 50 ms for the line to
// settle. Anything but a serial session (no object, a GPIB, LAN or USB session) and any
// failing put end it quietly: it never reports an error.
void DropHandshake(IUnknown* ioInstrument);

// The serial state of one control instance.
class SerialPorts {
 public:
  // At the start of each serial scan: the default configuration is found once for the
  // control's life (a later IOSettingInfo does not replace it), then every port's
  // configuration is forgotten.
  HRESULT BeginScan(_CIOSettings* settings);
  // A port the scan found: a new configuration copied from the default, kept under the port's
  // address. Fails (duplicate key) when the scan already gave that address.
  HRESULT AddPort(const std::string& address);

  IVlrSerialConfig* DefaultConfiguration() const { return default_; }
  // Null when the last scan found no such port; keys compare without regard to case.
  IVlrSerialConfig* PortConfiguration(const std::string& address);
  long PortCount() const { return ports_.Count(); }

 private:
  CComPtr<IVlrSerialConfig> default_;
  vlr::forms::Collection<CComPtr<IVlrSerialConfig>> ports_;
};

// The serial entries of one click of the Identify button: the settings dialog is made at the
// first of them and serves them all; it goes with this object.
class SerialIdentifyClick {
 public:
  explicit SerialIdentifyClick(SerialPorts& ports);
  ~SerialIdentifyClick();
  SerialIdentifyClick(const SerialIdentifyClick&) = delete;
  SerialIdentifyClick& operator=(const SerialIdentifyClick&) = delete;

  // Shows the dialog, captioned with the entry and "Settings", on the entry's configuration
  // and with the control's current resource object; pending events run after it. S_OK: the
  // user confirmed, the configuration holds the dialog's values and *address is the serial
  // address to identify with. S_FALSE: cancelled, the entry is skipped. A failure (an entry
  // the last scan gave no configuration) has error information and ends the identify loop.
  HRESULT Configure(const std::string& entry, std::string* address);

 private:
  SerialPorts& ports_;
  vlr::forms::FormPtr<ComSettingsForm> dialog_;
};

}  // namespace vlr::discovery
