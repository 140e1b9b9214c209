#include <windows.h>

#include <atomic>

#include "kelmlog/platform/stop_signal.h"

namespace kelm::platform {
namespace {

std::atomic<bool> requested{false};

// Runs in a thread of its own; for a closed console Windows ends the
// process once the handler returns, so it gives the program a moment.
BOOL WINAPI Request(DWORD kind) {
  requested = true;
  if (kind == CTRL_CLOSE_EVENT) Sleep(2000);
  return TRUE;
}

}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(Request, TRUE); }

bool StopRequested() { return requested; }

}  // namespace kelm::platform
