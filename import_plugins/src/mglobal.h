#pragma once
// MGlobal: the values the plug-in class, its forms and its acquisition driver share. One set
// per thread that uses the library, as the class is apartment-threaded; the host's one
// interface thread thus shares one set among all objects of a plug-in.
#include <string>

#include "com_types.h"
#include "plugin_family.h"

// wrSuccess and wrNotCompleted, the values of WaveFormResult a plug-in sets.
inline constexpr SHORT kResultSuccess = 1;
inline constexpr SHORT kResultNotCompleted = 2;

namespace MGlobal {

// The family of the objects on this thread; set when an object is made.
void SetFamily(const PlugInFamily& family);
const PlugInFamily& Family();

std::string scopeAddress();
void SetScopeAddress(const std::string& address);
LONG scopeChannel();
void SetScopeChannel(LONG channel);
// First family: a stored value below 100 reads as 100, which is stored back.
LONG numPoints();
void SetNumPoints(LONG points);
SHORT resultCode();
void SetResultCode(SHORT code);
LONG langCountry();
void SetLangCountry(LONG country);
LONG pointsIndex();
void SetPointsIndex(LONG index);
bool digitizeFirst();
void SetDigitizeFirst(bool on);

// The Import menu entry: the family's text, in the current language.
std::string ComponentID();

// Every field back to its initial value (a fresh thread's).
void Reset();

}  // namespace MGlobal
