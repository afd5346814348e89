#pragma once
// MWaveFormModule: getWaveform of both families. The driver shows the set-up form, takes the
// session it opened and reads the chosen channel: the first family's preamble and byte data
// (AcquireWaveform), the second family's scale queries and word data cut to what the screen
// shows (callscope). Both hand back 16-bit codes, +32767 the top of the scale.
#include "VlrIOUtils.h"

namespace MWaveFormModule {

// Raised by callscope on any failure; the description is the instrument's last error reply.
inline constexpr LONG kErrCallscope = 16;
// Raised by AcquireWaveform when the data block holds fewer samples than were asked for.
inline constexpr LONG kErrShortRecord = static_cast<LONG>(0x80040203);

// The outcome goes to the state module's resultCode; failures are shown, never returned.
void RunGetWaveform(VARIANT* wform, double* wTime);
void AcquireWaveform(IVlrIOSession* session, VARIANT* wform, double* wTime);
void callscope(IVlrIOSession* session, VARIANT* wform, double* wTime);
// 20 ms on a serial link, else nothing.
void PaceSerial(IVlrIOSession* session);

}  // namespace MWaveFormModule
