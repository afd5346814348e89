#pragma once
// Test programs that link vlr_qt_test_env get one offscreen QApplication for the whole run,
// deleted at the end after the widgets waiting on deleteLater are gone.

namespace vlr::testing {

// Work that must run while the application still exists, before the deferred deletes are
// sent (a layer closing its own windows); one per test program, set during static start-up.
void SetQtTearDown(void (*before_quit)());

}  // namespace vlr::testing
