#pragma once
#include <functional>
// The driver's entry: its one export, the operation table, the live-session table, and the
// module's attach and detach.
#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "quil_driver.h"

namespace kestagpib {

inline constexpr char kDriverName[] = "kestagpib32";

// Fills the library's table and information block; the length of the name plus one.
int32_t GetEntry(InterfaceDriverOps* ops, InterfaceDriverInfo* info);

// Module attach and detach. Detach ends every session, joins every thread of the driver and
// destroys the resource tree.
void DriverAttach();
void DriverDetach();

// The library's switch on delivery (set: handler calls may run).
HANDLE IntrsEnabledEvent();
// A board starts or stops wanting interrupts; the library hears of the first and the last.
void CountBoardWantingInterrupts(int delta);

// Whether threads may be started; tests turn them off to see the driver without them.
bool SessionThreadsAllowed();
bool BoardThreadsAllowed();
void SetThreadsAllowedForTesting(bool sessions, bool boards);
// Called by a board's dispatch thread each time it wakes, before it delivers; tests hold it
// there to let records pile up. Empty: nothing is called.
void SetDispatchGateForTesting(std::function<void()> gate);
void PassDispatchGate();

// State for tests.
bool HasTree();
std::size_t LiveSessionCount();

}  // namespace kestagpib

namespace kestagpib {
class Resource;
class Base;
// The resource a live session sits on, and the tree's root, for tests; null when absent.
Resource* SessionResourceForTesting(uint32_t handle);
Base* RootForTesting();
}  // namespace kestagpib
