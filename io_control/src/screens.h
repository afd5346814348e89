#pragma once
// The control's modal screens, each made anew for one showing; they return once it is closed.
#include "IVlrResource.h"
#include "Vlr6261A.h"

namespace vlr::ioctl {

// The about box in the resource's language (none: its design-time texts).
void RunAboutBox(IVlrResource* resource);
// The instrument communications console over the control.
void RunCommunicationsDialog(IVlrResource* resource, _Vlr6261A* control);
// The find-address dialog: the user picks an instrument and the control connects to it.
void RunFindAddressDialog(IVlrResource* resource, _Vlr6261A* control);

}  // namespace vlr::ioctl
