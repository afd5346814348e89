#pragma once
// Automation errors as the control raises them: number, source, description and help, set as
// the thread's error information; and the trap that gives a failure the control's help.
#include <string>

#include "atl.h"

namespace vlr::ioctl {

// Sets the thread's error information and answers `number`.
HRESULT RaiseError(HRESULT number, const std::u16string& source, const std::u16string& description,
                   const std::u16string& help_file = {}, DWORD help_context = 0);

// The failure `hr` passed on with its own number, source and description and with the control's
// help file and context; a failure that came without error information gets the description
// of its number.
HRESULT Trap(HRESULT hr);

}  // namespace vlr::ioctl
