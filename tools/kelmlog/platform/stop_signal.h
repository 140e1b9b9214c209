// A request to stop that a long-running program takes at a point of its
// choosing: SIGINT and SIGTERM on POSIX, Ctrl+C, Ctrl+Break and the closing
// of the console on Windows.
#pragma once

namespace kelm::platform {

// From now on those signals set the request instead of ending the process.
void CatchStopRequests();
bool StopRequested();

}  // namespace kelm::platform
