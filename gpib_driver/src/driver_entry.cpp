#include "driver_entry.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "base.h"
#include "driver_log.h"
#include "intf_resource.h"
#include "session.h"

namespace kestagpib {
namespace {

// Everything the driver keeps between calls. Made at attach and gone at detach, so nothing
// depends on the order in which a process runs its static destructors.
struct DriverState {
  std::mutex treeMutex;  // one open at a time builds or grows the tree
  std::atomic<Base*> root{nullptr};

  std::mutex tableMutex;
  std::map<uint32_t, Session*> live;
  uint32_t nextId = 1;

  std::mutex threadsMutex;
  std::vector<HANDLE> sessionThreads;

  std::mutex upcallMutex;
  void (*registerIntrCallback)(QuilSetIntrsEnabled, int32_t) = nullptr;
  void* unusedUpcall = nullptr;
  int boardsWanting = 0;

  HANDLE intrsEnabled = INVALID_HANDLE_VALUE;
};

DriverState* g_state = nullptr;
std::atomic<bool> g_sessionThreadsAllowed{true};
std::atomic<bool> g_boardThreadsAllowed{true};

DriverState& State() {
  if (!g_state) DriverAttach();
  return *g_state;
}

// A session in use by one operation; the session cannot be destroyed meanwhile.
class SessionRef {
 public:
  explicit SessionRef(Session* s) : s_(s) {}
  ~SessionRef() {
    if (s_) s_->release();
  }
  SessionRef(const SessionRef&) = delete;
  SessionRef& operator=(const SessionRef&) = delete;
  Session* operator->() const { return s_; }
  Session* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  Session* s_;
};

SessionRef FindSession(uint32_t handle) {
  DriverState& st = State();
  std::lock_guard lock(st.tableMutex);
  auto it = st.live.find(handle);
  if (it == st.live.end()) return SessionRef(nullptr);
  it->second->addRef();
  return SessionRef(it->second);
}

// Takes the session out of the table; the caller inherits the table's reference.
Session* TakeSession(uint32_t handle) {
  DriverState& st = State();
  std::lock_guard lock(st.tableMutex);
  auto it = st.live.find(handle);
  if (it == st.live.end()) return nullptr;
  Session* s = it->second;
  st.live.erase(it);
  return s;
}

// Threads of sessions that have ended are joined at the next open.
void ReapSessionThreads(bool all) {
  DriverState& st = State();
  std::vector<HANDLE> finished;
  {
    std::lock_guard lock(st.threadsMutex);
    auto& list = st.sessionThreads;
    for (auto it = list.begin(); it != list.end();) {
      if (all || WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
        finished.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HANDLE h : finished) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}

// The common start of the session operations: 4 without a tree (no line), or with the
// operation's line for a handle that names no live session.
bool NoTree() { return State().root.load() == nullptr; }

extern "C" void SetIntrsEnabled(int32_t on) {
  HANDLE h = IntrsEnabledEvent();
  if (on)
    SetEvent(h);
  else
    ResetEvent(h);
}

int32_t Open(int32_t, int32_t primary, int32_t secondary, int32_t, int32_t, int32_t,
             const InterfaceInfo* info, uint32_t* out) {
  DriverState& st = State();
  ReapSessionThreads(false);
  std::lock_guard tree(st.treeMutex);
  Base* root = st.root.load();
  if (!root) {
    root = new (std::nothrow) Base();
    if (!root) {
      LogMessage("ERROR, kestagpibGpibOpen, Not enough memory to create resource tree!");
      return 9;
    }
    if (const int32_t rc = root->initObject(nullptr)) {
      delete root;
      return rc;
    }
    st.root.store(root);
  }
  if (!info) return 5;
  IntfResource* intf = nullptr;
  if (const int32_t rc = root->findIntf(info, &intf)) return rc;
  Resource* resource = nullptr;
  if (const int32_t rc = intf->findRsrc(0, primary, secondary, &resource)) return rc;
  Session* session = resource->newSession();
  if (!session) return 9;
  {
    std::lock_guard lock(st.tableMutex);
    while (st.nextId == 0 || st.live.count(st.nextId)) ++st.nextId;
    session->id = st.nextId++;
    st.live.emplace(session->id, session);
  }
  resource->addSession(session);
  if (out) *out = session->id;
  return 0;
}

int32_t Close(uint32_t handle) {
  if (NoTree()) return 4;
  Session* s = TakeSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibClose, Invalid session!");
    return 4;
  }
  s->installSrq(nullptr, nullptr);
  s->installIntr(nullptr, nullptr);
  while (s->unlock() == 0) {
  }
  s->resource()->delSession(s);
  s->shutdown();
  s->release();
  return 0;
}

int32_t Write(uint32_t handle, uint32_t flags, uint32_t timeout, const void* buffer, uint32_t count,
              uint32_t* written) {
  uint32_t dummy;
  if (!written) written = &dummy;
  *written = 0;
  if (!buffer) return 5;
  const Deadline deadline(timeout);
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibWrite, Invalid session!");
    return 4;
  }
  return s->write(flags, deadline, buffer, count, written);
}

int32_t Read(uint32_t handle, uint32_t flags, uint32_t timeout, int32_t termchar, void* buffer,
             uint32_t count, uint32_t* got, uint32_t* reason) {
  uint32_t dummy1, dummy2;
  if (!got) got = &dummy1;
  if (!reason) reason = &dummy2;
  *got = 0;
  *reason = 0;
  if (!buffer) return 5;
  const Deadline deadline(timeout);
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibRead, Invalid session!");
    return 4;
  }
  return s->read(flags, deadline, termchar, buffer, count, got, reason);
}

int32_t Docmd(uint32_t handle, uint32_t flags, uint32_t timeout, uint32_t command, uint32_t count,
              uint32_t ignored, void* data) {
  const Deadline deadline(timeout);
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibDocmd, Invalid session!");
    return 4;
  }
  return s->docmd(flags, deadline, command, count, ignored, data);
}

int32_t Lock(uint32_t handle, uint32_t flags, uint32_t timeout) {
  const Deadline deadline(timeout);
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibLock, Invalid session!");
    return 4;
  }
  return s->lock(flags, deadline);
}

int32_t Unlock(uint32_t handle) {
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpib GpibUnlock, Invalid session!");
    return 4;
  }
  return s->unlock();
}

int32_t InstallSrq(uint32_t handle, QuilSrqHandler handler, void* data) {
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibInstallSrq, Invalid session!");
    return 4;
  }
  return s->installSrq(handler, data);
}

int32_t InstallIntr(uint32_t handle, QuilIntrHandler handler, void* data) {
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibInstallIntr, Invalid session!");
    return 4;
  }
  return s->installIntr(handler, data);
}

int32_t SetIntr(uint32_t handle, int32_t reason, int32_t value) {
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibSetIntr, Invalid session!");
    return 4;
  }
  return s->setIntr(reason, value);
}

void SetUpcalls(const QuilUpcalls* upcalls) {
  if (!upcalls) return;
  DriverState& st = State();
  {
    std::lock_guard lock(st.upcallMutex);
    st.registerIntrCallback = upcalls->registerIntrCallback;
    st.unusedUpcall = upcalls->unused;
  }
  SetLogSink(upcalls->logSink);
}

int32_t Abort(uint32_t handle) {
  if (NoTree()) return 4;
  SessionRef s = FindSession(handle);
  if (!s) {
    LogMessage("ERROR, kestagpibGpibAbort, Invalid session!");
    return 4;
  }
  LogMessage("ERROR, Session::abort, Not implemented!");
  return 22;
}

// The table is a C boundary: nothing thrown inside may leave through it. Running out of
// memory is the one thing that throws here, and 9 is the library's code for it.
template <auto Fn>
struct Boundary;
template <typename... A, int32_t (*Fn)(A...)>
struct Boundary<Fn> {
  static int32_t Call(A... args) {
    try {
      return Fn(args...);
    } catch (...) {
      return 9;
    }
  }
};

void SafeSetUpcalls(const QuilUpcalls* upcalls) {
  try {
    SetUpcalls(upcalls);
  } catch (...) {
  }
}

}  // namespace

void RetireSession(Session* session) {
  DriverState& st = State();
  bool listed = false;
  {
    std::lock_guard lock(st.tableMutex);
    auto it = st.live.find(session->id);
    if (it != st.live.end() && it->second == session) {
      st.live.erase(it);
      listed = true;
    }
  }
  session->shutdown();
  if (listed) session->release();
}

void KeepSessionThread(HANDLE thread) {
  DriverState& st = State();
  std::lock_guard lock(st.threadsMutex);
  st.sessionThreads.push_back(thread);
}

int32_t GetEntry(InterfaceDriverOps* ops, InterfaceDriverInfo* info) {
  ops->open = Boundary<Open>::Call;
  ops->close = Boundary<Close>::Call;
  ops->write = Boundary<Write>::Call;
  ops->read = Boundary<Read>::Call;
  ops->docmd = Boundary<Docmd>::Call;
  ops->reserved1 = nullptr;
  ops->reserved2 = nullptr;
  ops->lock = Boundary<Lock>::Call;
  ops->unlock = Boundary<Unlock>::Call;
  ops->installSrq = Boundary<InstallSrq>::Call;
  ops->installIntr = Boundary<InstallIntr>::Call;
  ops->setIntr = Boundary<SetIntr>::Call;
  ops->setUpcalls = SafeSetUpcalls;
  ops->abort = Boundary<Abort>::Call;
  info->loaded = 1;
  std::memcpy(info->drivername, kDriverName, sizeof kDriverName);
  return static_cast<int32_t>(sizeof kDriverName);
}

void DriverAttach() {
  if (g_state) return;
  g_state = new DriverState();
  g_state->intrsEnabled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

void DriverDetach() {
  if (!g_state) return;
  DriverState& st = *g_state;
  // Sessions still open end first: out of the table and their resource's list, then told to
  // die; their threads let go of them.
  std::map<uint32_t, Session*> open;
  {
    std::lock_guard lock(st.tableMutex);
    open.swap(st.live);
  }
  for (auto& [id, s] : open) {
    s->resource()->delSession(s);
    s->shutdown();
    s->release();
  }
  ReapSessionThreads(true);
  if (Base* root = st.root.exchange(nullptr)) {
    root->shutdown();
    delete root;
  }
  ReapSessionThreads(true);
  SetLogSink(nullptr);
  if (Valid(st.intrsEnabled)) CloseHandle(st.intrsEnabled);
  delete g_state;
  g_state = nullptr;
}

HANDLE IntrsEnabledEvent() { return State().intrsEnabled; }

void CountBoardWantingInterrupts(int delta) {
  DriverState& st = State();
  std::lock_guard lock(st.upcallMutex);
  const int before = st.boardsWanting;
  st.boardsWanting += delta;
  if (!st.registerIntrCallback) return;
  if (before == 0 && st.boardsWanting == 1) st.registerIntrCallback(&SetIntrsEnabled, 1);
  if (before == 1 && st.boardsWanting == 0) st.registerIntrCallback(&SetIntrsEnabled, 0);
}

bool SessionThreadsAllowed() { return g_sessionThreadsAllowed; }
bool BoardThreadsAllowed() { return g_boardThreadsAllowed; }
void SetThreadsAllowedForTesting(bool sessions, bool boards) {
  g_sessionThreadsAllowed = sessions;
  g_boardThreadsAllowed = boards;
}

namespace {
std::mutex g_gateMutex;
std::function<void()> g_dispatchGate;
}  // namespace

void SetDispatchGateForTesting(std::function<void()> gate) {
  std::lock_guard lock(g_gateMutex);
  g_dispatchGate = std::move(gate);
}

void PassDispatchGate() {
  std::function<void()> gate;
  {
    std::lock_guard lock(g_gateMutex);
    gate = g_dispatchGate;
  }
  if (gate) gate();
}

bool HasTree() { return g_state && g_state->root.load() != nullptr; }

std::size_t LiveSessionCount() {
  DriverState& st = State();
  std::lock_guard lock(st.tableMutex);
  return st.live.size();
}

}  // namespace kestagpib

namespace kestagpib {

Resource* SessionResourceForTesting(uint32_t handle) {
  SessionRef s = FindSession(handle);
  return s ? s->resource() : nullptr;
}

Base* RootForTesting() { return g_state ? g_state->root.load() : nullptr; }

}  // namespace kestagpib
