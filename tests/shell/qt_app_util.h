// A Qt application object for shell tests that start processes, measure
// text or draw (one per test program).
#pragma once

namespace kv::shell::testing {

// A QGuiApplication on the offscreen platform unless one exists.
void ensureQtApp();

}  // namespace kv::shell::testing
