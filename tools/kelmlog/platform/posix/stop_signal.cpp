/*
 * Turns SIGINT and SIGTERM into a flag that waiting code polls; the handler only stores a
 * sig_atomic_t, which a signal handler may do.
 */
#include <signal.h>

#include "kelmlog/platform/stop_signal.h"

namespace kelm::platform {
namespace {

volatile sig_atomic_t requested = 0;

void Request(int) { requested = 1; }

}  // namespace

void CatchStopRequests() {
  struct sigaction action{};
  action.sa_handler = Request;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return requested != 0; }

}  // namespace kelm::platform
