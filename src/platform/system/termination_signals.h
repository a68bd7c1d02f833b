#pragma once
// SIGTERM and SIGHUP (logout, shutdown, a closed terminal) as an event of the
// main loop: the handler only writes a byte to a pipe, and the loop calls back.
#include <functional>

namespace plenvo {

// Installs the handlers and calls onSignal on the thread that runs the main loop
// (the caller's) each time one of the signals arrived. Call once, after the
// application object exists. False when the pipe or the handlers cannot be set up.
bool WatchTerminationSignals(std::function<void()> onSignal);

} // namespace plenvo
