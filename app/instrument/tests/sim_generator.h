#pragma once
// A simulated generator served on a loopback TCP port from a thread of the test, so the wrapper
// reaches it through the real generator object and I/O utilities.
#include "sim_loopback.h"

using SimInstrument = SimLoopbackInstrument;
