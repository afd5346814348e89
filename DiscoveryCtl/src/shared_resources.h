#pragma once
// What every discovery control of one thread shares, and what the settings object and the
// dialogs of that thread read: the resource agent, the current resource object and the
// local-host text (string 301 of that object). The control that initializes last replaces all
// three; resource changes replace the last two.
//
//   auto& shared = ThreadSharedResources();
//   shared.agent = std::make_shared<CVlrResourcesAgent>();
//   ... shared.resource = ...; shared.local_host = ...;
//
// In a thread where no control was ever initialized everything is empty.
#include <memory>
#include <string>

#include "IVlrResource.h"
#include "atl.h"

class CVlrResourcesAgent;

// The component category of the control's language resource objects.
inline constexpr const char16_t* kDiscoveryResourceCategory = u"{A83D581A-7464-44c1-84F0-84CC109A7B99}";

// String ids of the control's resources, by what they say.
enum DiscoveryStringId : LONG {
  IDS_DISCOVERY_LOCAL_HOST = 301,       // "My Computer": a host name meaning the local computer
  IDS_DISCOVERY_SETTINGS = 305,         // "Settings", the serial dialog's caption after the port
  IDS_DISCOVERY_INSTRUMENTS_ON = 306,   // "Identified Instruments on ", then the host's name
  IDS_DISCOVERY_ERROR = 324,            // "Error": title of every message box
  IDS_DISCOVERY_COM_FAILED = 325,       // the serial scan's failure
  IDS_DISCOVERY_ERROR_DESCRIPTION = 326,
  IDS_DISCOVERY_GPIB_FAILED = 327,      // the GPIB scan's failure
  IDS_DISCOVERY_CONNECT_FAILED = 328,   // "Failed to connect to instrument at "
  IDS_DISCOVERY_CHECK_SETTINGS = 329,
  IDS_DISCOVERY_EMPTY_HOST = 330,
  IDS_DISCOVERY_COULD_NOT_CONNECT = 331,
};

struct DiscoverySharedResources {
  std::shared_ptr<CVlrResourcesAgent> agent;
  CComPtr<IVlrResource> resource;
  std::u16string local_host;
};

// The calling thread's shared state.
DiscoverySharedResources& ThreadSharedResources();
// The calling thread's local-host text ("" before any control initialized).
inline const std::u16string& LocalHostText() { return ThreadSharedResources().local_host; }
// Whether a host name is the local-host text, compared ignoring case as the remote-hosts dialog
// compares it, so that "my computer" is this computer everywhere.
bool IsLocalHost(std::u16string_view host);
// Drops every thread's state. The module's termination (CIOSettings::ObjectMain) calls it, so
// that nothing the state holds outlives the module it points into.
void ReleaseAllSharedResources();
