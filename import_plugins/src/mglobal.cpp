/*
 * Keeps one thread-local record of the values that the plug-in object, its form and the
 * acquisition share, with plain getters and setters around it. Nothing locks, because no thread
 * sees another's record. The family pointer shapes two of the readings, the floor on the point
 * count and the menu text; the menu text also needs a language selected in MLocaleGen beforehand.
 */
#include "mglobal.h"

#include "mlocale_gen.h"

namespace {

struct State {
  const PlugInFamily* family = nullptr;
  std::string scope_address;
  LONG scope_channel = 0;
  LONG num_points = 0;
  SHORT result_code = 0;
  LONG lang_country = 0;
  LONG points_index = 0;
  bool digitize_first = false;
};

thread_local State t_state;

}  // namespace

namespace MGlobal {

void SetFamily(const PlugInFamily& family) { t_state.family = &family; }
const PlugInFamily& Family() { return t_state.family ? *t_state.family : FirstFamily(); }

std::string scopeAddress() { return t_state.scope_address; }
void SetScopeAddress(const std::string& address) { t_state.scope_address = address; }
LONG scopeChannel() { return t_state.scope_channel; }
void SetScopeChannel(LONG channel) { t_state.scope_channel = channel; }
LONG numPoints() {
  // A first-family count of 40 reads as 100 and stays 100 afterwards, while the second family's
  // count is answered as set.
  if (Family().kind == ScopeFamily::First && t_state.num_points < 100) t_state.num_points = 100;
  return t_state.num_points;
}
void SetNumPoints(LONG points) { t_state.num_points = points; }
SHORT resultCode() { return t_state.result_code; }
void SetResultCode(SHORT code) { t_state.result_code = code; }
LONG langCountry() { return t_state.lang_country; }
void SetLangCountry(LONG country) { t_state.lang_country = country; }
LONG pointsIndex() { return t_state.points_index; }
void SetPointsIndex(LONG index) { t_state.points_index = index; }
bool digitizeFirst() { return t_state.digitize_first; }
void SetDigitizeFirst(bool on) { t_state.digitize_first = on; }

std::string ComponentID() { return MLocaleGen::resString(Family().component_text); }

void Reset() {
  // The family pointer is carried across the wipe, so objects already made on this thread keep
  // their family's rules.
  const PlugInFamily* family = t_state.family;
  t_state = State{};
  t_state.family = family;
}

}  // namespace MGlobal
