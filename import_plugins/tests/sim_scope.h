#pragma once
// A simulated oscilloscope served on a loopback TCP port from a thread of the test.
#include "sim_loopback.h"

using SimScope = SimLoopbackInstrument;
