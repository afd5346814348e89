/*
 * Gives each calling thread its own ControlThreadState, made on first use and listed in g_states
 * so that one call can delete them all. The form accessors build on it, creating each form when
 * first asked for.
 */
#include "thread_state.h"

#include <mutex>
#include <vector>

#include "dlg_connect.h"
#include "dlg_setups.h"
#include "error_handler.h"
#include "frm_about.h"

namespace {

std::mutex g_lock;
std::vector<ControlThreadState*> g_states;
// A plain pointer: a thread-local with a destructor would outlive the module's end.
thread_local ControlThreadState* t_state = nullptr;
thread_local unsigned t_generation = 0;
unsigned g_generation = 1;

}  // namespace

// Defined here, where the form classes that the header only forward-declares are complete.
ControlThreadState::~ControlThreadState() = default;

ControlThreadState& ThisThreadState() {
  std::lock_guard guard(g_lock);
  // After a release t_state still holds a deleted address; the stale generation, 1 against 2 the
  // first time, gets it replaced, not followed.
  if (!t_state || t_generation != g_generation) {
    t_state = new ControlThreadState;
    t_generation = g_generation;
    g_states.push_back(t_state);
  }
  return *t_state;
}

void ReleaseAllThreadStates() {
  std::vector<ControlThreadState*> states;
  {
    std::lock_guard guard(g_lock);
    states.swap(g_states);
    ++g_generation;  // every thread starts afresh at its next use
  }
  // Deletes outside the lock, since a destructor reaching ThisThreadState would lock g_lock twice
  // on one thread.
  for (ControlThreadState* s : states) delete s;
}

FrmAbout& TheAboutBox() {
  ControlThreadState& s = ThisThreadState();
  if (!s.about) s.about = vlr::forms::NewForm<FrmAbout>();
  return *s.about;
}

DlgSetups& TheSetupsDialog() {
  ControlThreadState& s = ThisThreadState();
  if (!s.setups) s.setups = vlr::forms::NewForm<DlgSetups>();
  return *s.setups;
}

DlgConnect& TheConnectDialog() {
  ControlThreadState& s = ThisThreadState();
  if (!s.connect) s.connect = vlr::forms::NewForm<DlgConnect>();
  return *s.connect;
}
