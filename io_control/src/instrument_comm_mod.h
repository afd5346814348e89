#pragma once
// The interactive instrument console behind the communications dialog and both property pages:
// each operation works on a screen's child controls (found by name), the I/O control and,
// for the state display, a resource object. Failures end in a message box of their own.
#include <string>

#include "IVlrResource.h"
#include "Vlr6261A.h"
#include "declares_and_globals.h"

namespace vlr::ioctl {

void DiscoverAddress(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource);
void ConnectInstrument(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource);
void DisconnectInstrument(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource);
void OutputCommand(const ScreenControls& controls, _Vlr6261A* io);
void EnterResponse(const ScreenControls& controls, _Vlr6261A* io);
void ClearDevice(const ScreenControls& controls, _Vlr6261A* io);
void SelfTest(const ScreenControls& controls, _Vlr6261A* io);
void ResetInstrument(const ScreenControls& controls, _Vlr6261A* io);
void IdentifyInstrument(const ScreenControls& controls, _Vlr6261A* io);
void ReadErrorQueue(const ScreenControls& controls, _Vlr6261A* io);
void ReadStatusByte(const ScreenControls& controls, _Vlr6261A* io);
void UpdateConnectionState(const ScreenControls& controls, IVlrResource* resource, bool connected);

// The history rule of the command box: a command not yet listed (letter case aside) goes on top.
void AddToHistory(const ScreenControls& controls, const std::string& command);
// Appends a reply's text after a line break unless the box already ends with one.
void AppendToResults(const std::string& value, vlr::forms::Control* box);

}  // namespace vlr::ioctl
