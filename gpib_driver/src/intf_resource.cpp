#include "intf_resource.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base.h"
#include "dev_resource.h"
#include "driver_entry.h"
#include "driver_log.h"
#include "session_kinds.h"
#include "ni488.h"

namespace kestagpib {
namespace {

void CopyText(char* to, std::size_t size, const char* from) {
  std::memset(to, 0, size);
  if (from) std::strncpy(to, from, size - 1);
}

int32_t Decimal(const char* text, int32_t fallback) {
  if (!text) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value < 0 ? fallback : static_cast<int32_t>(value);
}

bool IsOne(const char* text) { return text && strcasecmp(text, "1") == 0; }

}  // namespace

IntfResource::IntfResource(const InterfaceInfo* info) {
  thisinfo_.logical_unit = info->logical_unit;
  CopyText(thisinfo_.synname, sizeof thisinfo_.synname, info->synname);
  CopyText(thisinfo_.cardname, sizeof thisinfo_.cardname, info->cardname);
  thisinfo_.intftype = info->intftype;
  thisinfo_.location = info->location;
  thisinfo_.busaddr = info->busaddr;
  for (int i = 0; i < 16; ++i) CopyText(thisinfo_.hwarg[i], sizeof thisinfo_.hwarg[i], info->hwarg[i]);
  // A missing board number names no board, so the open fails as for a bad number.
  boardNumber_ = info->hwarg[0] ? static_cast<int32_t>(std::strtol(info->hwarg[0], nullptr, 10)) : -1;
  systemController_ = IsOne(info->hwarg[1]);
  assertRen_ = IsOne(info->hwarg[2]);
  lockWait_ = Decimal(info->hwarg[3], 10000);
  pollInterval_ = Decimal(info->hwarg[4], 30);
}

bool IntfResource::equals(const InterfaceInfo* info) const {
  auto same = [](const char* stored, const char* given, std::size_t n) {
    return std::strncmp(stored, given ? given : "", n) == 0;
  };
  if (info->logical_unit != thisinfo_.logical_unit || info->intftype != thisinfo_.intftype ||
      info->location != thisinfo_.location || info->busaddr != thisinfo_.busaddr)
    return false;
  if (!same(thisinfo_.synname, info->synname, 31) || !same(thisinfo_.cardname, info->cardname, 31))
    return false;
  for (int i = 0; i < 5; ++i)
    if (!same(thisinfo_.hwarg[i], info->hwarg[i], 19)) return false;
  return true;
}

int32_t IntfResource::initObject(Object* parent) {
  if (const int32_t rc = Resource::initObject(parent)) return rc;
  stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!Valid(stopEvent_)) {
    LogMessage("ERROR, IntfResource::initObject, could not create event, error = 0x%x\n", GetLastError());
    return 9;
  }
  if (lock(0, QUIL_FLAG_WAIT_LOCK, Deadline(static_cast<uint32_t>(lockWait_))) != 0) return 11;
  if (boardNumber_ < 0 || boardNumber_ > 4) return 3;

  char name[16];
  std::snprintf(name, sizeof name, "GPIB%d", boardNumber_);
  boardUd_ = ibfind(name);
  if (const int32_t rc = NiResult()) return rc;
  if (systemController_) {
    ibrsc(boardUd_, 1);
    if (const int32_t rc = NiResult()) return rc;
    ibsic(boardUd_);
    if (const int32_t rc = NiResult()) return rc;
    ibsre(boardUd_, assertRen_ ? 1 : 0);
    if (const int32_t rc = NiResult()) return rc;
  } else {
    ibrsc(boardUd_, 0);
    if (const int32_t rc = NiResult()) return rc;
  }
  ibpad(boardUd_, thisinfo_.busaddr);
  if (const int32_t rc = NiResult()) return rc;
  ibsad(boardUd_, 0);
  if (const int32_t rc = NiResult()) return rc;
  ibconfig(boardUd_, IbcAUTOPOLL, 0);
  if (const int32_t rc = NiResult()) return rc;
  ibconfig(boardUd_, IbcEndBitIsNormal, 0);
  if (const int32_t rc = NiResult()) return rc;
  unlock(0);

  hIntrsWanted_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!Valid(hIntrsWanted_))
    LogMessage("ERROR, IntfResource::initObject, could not create/open interrupt event, error = 0x%x \n",
               GetLastError());
  char semName[64];
  std::snprintf(semName, sizeof semName, "%s%d_%x", "__kestagpib_int_occurred_",
                thisinfo_.logical_unit, GetCurrentProcessId());
  hIntrOccurred_ = CreateSemaphoreA(nullptr, 0, 100, semName);
  if (!Valid(hIntrOccurred_)) {
    LogMessage("ERROR, IntfResource::initObject, could not create/open interrupt semaphore, error = 0x%x \n",
               GetLastError());
    return 0;
  }
  if (BoardThreadsAllowed())
    dispatchThread_ = CreateThread(nullptr, 0, &IntfResource::intrThread, this, 0, nullptr);
  if (!Valid(dispatchThread_))
    LogMessage("ERROR, IntfResource::initObject, could not create interrupt thread!\n");
  else
    dispatchStarted_ = true;

  startEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!Valid(startEvent_)) return 0;
  if (BoardThreadsAllowed())
    pollThread_ = CreateThread(nullptr, 0, &IntfResource::pollThread, this, 0, nullptr);
  if (!Valid(pollThread_)) {
    LogMessage("ERROR, IntfResource::initObject, could not create interrupt thread!\n");
  } else {
    pollingStarted_ = true;
    if (!SetThreadPriority(pollThread_, THREAD_PRIORITY_TIME_CRITICAL))
      LogMessage("WARNING:  IntfResource::intrThread, could not raise my priority!\n");
    WaitForSingleObject(startEvent_, INFINITE);
  }
  CloseHandle(startEvent_);
  startEvent_ = INVALID_HANDLE_VALUE;
  return 0;
}

int32_t IntfResource::findRsrc(int32_t, int32_t primary, int32_t secondary, Resource** out) {
  *out = nullptr;
  if (primary == -1) {
    *out = this;
    return 0;
  }
  forEachChild([&](Object* child) {
    auto* r = static_cast<Resource*>(child);
    if (r->matches(primary, secondary)) *out = r;
    return *out == nullptr;
  });
  if (*out) return 0;
  Resource* made = nullptr;
  if (primary == -2) {
    if (secondary != -1) {
      LogMessage("ERROR, IntfResource::findRsrc, Commander sessions can't have secondary addresses!\n");
      return 9;
    }
    made = new (std::nothrow) CmdrResource();
    if (!made) {
      LogMessage("ERROR, IntfResource::findRsrc, Not enough memory to create CmdrResource!\n");
      return 9;
    }
  } else {
    if (primary < 0 || primary > 30) {
      LogMessage("ERROR, IntfResource::findRsrc, primary address must be between 0 and 30, is %d\n", primary);
      return 5;
    }
    if (secondary != -1 && (secondary < 0 || secondary > 31)) {
      LogMessage("ERROR, IntfResource::findRsrc, secondary address must be between 0 and 31, is %d\n",
                 secondary);
      return 5;
    }
    made = new (std::nothrow) DevResource(primary, secondary);
    if (!made) {
      LogMessage("ERROR, IntfResource::findRsrc, Not enough memory to create DevResource!\n");
      return 9;
    }
  }
  if (const int32_t rc = made->initObject(this)) {
    delete made;
    return rc;
  }
  addChild(made);
  *out = made;
  return 0;
}

Session* IntfResource::newSession() {
  auto* session = new (std::nothrow) IntfSession();
  if (!session) {
    LogMessage("ERROR, IntfResource::newSession, not enough memory to create interface session!\n");
    return nullptr;
  }
  if (session->initObject(this) != 0) {
    session->release();
    return nullptr;
  }
  return session;
}

int32_t IntfResource::sessionIntrChanged() {
  if (!dispatchStarted_ || !pollingStarted_) {
    LogMessage("ERROR, IntfResource::sessionIntrChanged, interrupt functions disabled due to previous error\n");
    return 9;
  }
  std::lock_guard lock(intrEnablesLock_);
  bool anySrq = false;
  int32_t enables[33] = {};
  collectIntrEnables(&anySrq, enables);
  forEachChild([&](Object* child) {
    static_cast<Resource*>(child)->collectIntrEnables(&anySrq, enables);
    return true;
  });
  srqWanted_ = anySrq;
  for (int r : {1, 2, 5, 18, 20, 21}) reasonEnabled_[r] = enables[r] != 0;
  bool wants = anySrq;
  for (int r = 0; r <= 32; ++r) wants = wants || enables[r] != 0;
  if (wants && Valid(hIntrsWanted_)) SetEvent(hIntrsWanted_);
  if (wants && !registered_) {
    CountBoardWantingInterrupts(+1);
    registered_ = true;
  } else if (!wants && registered_) {
    CountBoardWantingInterrupts(-1);
    registered_ = false;
  }
  return 0;
}

void IntfResource::queue(bool wasSrq, int32_t reason, int32_t secval) {
  auto* record = new (std::nothrow) Interrupt(wasSrq, reason, secval);
  if (!record) return;
  {
    std::lock_guard lock(queueLock_);
    queue_.push_back(record);
  }
  // Past the semaphore's maximum the record still waits in the queue: the dispatch thread
  // drains everything queued on each wake.
  ReleaseSemaphore(hIntrOccurred_, 1, nullptr);
}

DWORD IntfResource::pollThread(void* self) {
  static_cast<IntfResource*>(self)->pollLoop();
  return 0;
}

void IntfResource::pollLoop() {
  SetEvent(startEvent_);
  // Stop counts as much as the wish for interrupts, so a board nobody polled still ends.
  const HANDLE start[2] = {hIntrsWanted_, stopEvent_};
  if (!Valid(hIntrsWanted_) || WaitForMultipleObjects(2, start, FALSE, INFINITE) != WAIT_OBJECT_0)
    return;
  lastStatus_ = static_cast<uint32_t>(ibwait(boardUd_, 0)) & 0xFFFF;
  while (!stopping_ && WaitForSingleObject(stopEvent_, 0) == WAIT_TIMEOUT) {
    uint32_t status = static_cast<uint32_t>(ibwait(boardUd_, 0)) & 0xFFFF;
    if (srqRearm.exchange(false)) status &= ~kStatSrq;
    if (controllerRearm.exchange(false)) status &= ~kStatCic;
    if (status == lastStatus_) {
      // Even without a pause, give the processor away once a round.
      if (pollInterval_ > 0)
        WaitForSingleObject(stopEvent_, static_cast<DWORD>(pollInterval_));
      else
        Sleep(0);
      continue;
    }
    if (!Valid(hIntrOccurred_)) return;
    const uint32_t rising = status & ~lastStatus_;
    const uint32_t falling = lastStatus_ & ~status;
    lastStatus_ = status;
    if ((rising & kStatSrq) && srqWanted_) queue(true, 0, 0);
    if ((rising & kStatCic) && reasonEnabled_[1]) queue(false, 1, 0);
    if ((rising & kStatDtas) && reasonEnabled_[20]) {
      queue(false, 20, 1);
      ibwait(boardUd_, DTAS);
      lastStatus_ &= ~kStatDtas;
    }
    if ((rising & kStatDcas) && reasonEnabled_[5]) {
      queue(false, 5, 1);
      ibwait(boardUd_, DCAS);
      lastStatus_ &= ~kStatDcas;
    }
    if ((rising & kStatRem) && reasonEnabled_[18]) queue(false, 18, 1);
    if ((rising & kStatTacs) && reasonEnabled_[21]) queue(false, 21, 2);
    if ((rising & kStatLacs) && reasonEnabled_[21]) queue(false, 21, 1);
    if ((falling & kStatLacs) && reasonEnabled_[21]) queue(false, 21, (rising & kStatTacs) ? 2 : 0);
    if ((falling & kStatTacs) && reasonEnabled_[21]) queue(false, 21, (rising & kStatLacs) ? 1 : 0);
    if ((falling & kStatCic) && reasonEnabled_[2]) queue(false, 2, 0);
    if (pollInterval_ == 0) Sleep(0);
  }
}

DWORD IntfResource::intrThread(void* self) {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    LogMessage("WARNING:  IntfResource::intrThread, could not raise my priority!\n");
  static_cast<IntfResource*>(self)->dispatchLoop();
  return 0;
}

void IntfResource::dispatchLoop() {
  const HANDLE handles[2] = {hIntrOccurred_, stopEvent_};
  for (;;) {
    const DWORD ret = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (ret == WAIT_OBJECT_0 + 1) {
      stopping_ = true;
      for (int i = 0; i < 1000; ++i) Sleep(0);
      return;
    }
    if (ret == WAIT_FAILED) {
      LogMessage("ERROR, IntfResource::intrThread, WaitForMultipleObjects(2) failed, error = %d\n",
                 GetLastError());
      continue;
    }
    if (ret != WAIT_OBJECT_0) {
      LogMessage("ERROR, IntfResource::intrThread, WaitForMultipleObjects(2) bad return, ret = 0x%x\n", ret);
      continue;
    }
    PassDispatchGate();
    // Drain: records whose wake-up was lost to the semaphore's maximum go out now too.
    for (;;) {
      Interrupt* record = nullptr;
      {
        std::lock_guard lock(queueLock_);
        if (queue_.empty()) break;
        record = queue_.front();
      }
      dispatchInterrupt(record->wasSrq, record->reason, record->secval);
      {
        std::lock_guard lock(queueLock_);
        queue_.pop_front();
      }
      delete record;
    }
  }
}

int32_t IntfResource::dispatchInterrupt(bool wasSrq, int32_t reason, int32_t secval) {
  forEachChild([&](Object* child) {
    static_cast<Resource*>(child)->dispatchInterrupt(wasSrq, reason, secval);
    return true;
  });
  Resource::dispatchInterrupt(wasSrq, reason, secval);
  return 0;
}

int32_t IntfResource::shutdown() {
  Object::shutdown();
  if (Valid(stopEvent_)) SetEvent(stopEvent_);
  return 0;
}

void IntfResource::stopThreads() {
  if (Valid(stopEvent_)) SetEvent(stopEvent_);
  for (HANDLE* thread : {&dispatchThread_, &pollThread_}) {
    if (Valid(*thread)) {
      WaitForSingleObject(*thread, INFINITE);
      CloseHandle(*thread);
      *thread = INVALID_HANDLE_VALUE;
    }
  }
}

IntfResource::~IntfResource() {
  // Both threads end before anything they use goes.
  stopThreads();
  if (Valid(hIntrOccurred_)) CloseHandle(hIntrOccurred_);
  hIntrOccurred_ = INVALID_HANDLE_VALUE;
  if (Valid(stopEvent_)) CloseHandle(stopEvent_);
  if (Valid(hIntrsWanted_)) CloseHandle(hIntrsWanted_);
  for (Interrupt* record : queue_) delete record;
  queue_.clear();
  std::lock_guard lock(intrEnablesLock_);
  if (registered_) {
    CountBoardWantingInterrupts(-1);
    registered_ = false;
  }
}

int32_t IntfResource::dump() {
  DumpOut("%*s * IntfResource is here\n", dumpLevel_, "");
  DumpOut("%*s - thisinfo = 0x%x\n", dumpLevel_, "", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&thisinfo_)));
  DumpOut("%*s -         logical_unit = %d\n", dumpLevel_, "", thisinfo_.logical_unit);
  DumpOut("%*s -         synname      = '%s'\n", dumpLevel_, "", thisinfo_.synname);
  DumpOut("%*s -         cardname     = '%s'\n", dumpLevel_, "", thisinfo_.cardname);
  DumpOut("%*s -         intftype     = 0x%x\n", dumpLevel_, "", static_cast<unsigned>(thisinfo_.intftype));
  DumpOut("%*s -         location     = 0x%x\n", dumpLevel_, "", static_cast<unsigned>(thisinfo_.location));
  DumpOut("%*s -         busaddr      = 0x%x\n", dumpLevel_, "", static_cast<unsigned>(thisinfo_.busaddr));
  for (int i = 0; i < 16; ++i)
    DumpOut("%*s -         hwarg[%d] = '%s'\n", dumpLevel_, "", i, thisinfo_.hwarg[i]);
  DumpOut("%*s - hIntrOccurred = 0x%x\n", dumpLevel_, "", hIntrOccurred_);
  DumpOut("%*s - hwIntfPtr     = 0x%x\n", dumpLevel_, "", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwIntfPtr_)));
  return Resource::dump();
}

}  // namespace kestagpib
