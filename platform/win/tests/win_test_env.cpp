// The window layer's tests close every window the layer still keeps before the application goes.
#include "testmain/qt_test_env.h"

#include "../src/window_internal.h"

namespace {

[[maybe_unused]] const bool kTearDown = (vlr::testing::SetQtTearDown(&vlr::win::DestroyAllWindows), true);

}  // namespace
