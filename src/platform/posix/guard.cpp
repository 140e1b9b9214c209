// Fault guard on POSIX: SIGSEGV, SIGBUS, SIGFPE and SIGILL raised while this
// thread runs inside a guard jump back to the guard; any other occurrence is
// handed to the handler that was installed before ours. When the library is
// unloaded, the handlers it replaced are put back, so that no signal reaches
// code that is gone.
//
// The way in saves no signal mask (a system call per guarded call): the
// handler records the mask that the fault interrupted, and the fault path
// alone puts it back after the jump.
#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <ucontext.h>

#include "platform/guard_common.h"

namespace kelm::platform {
namespace {

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame *outer;
  GuardCleanup *mark;  // the newest clean-up registered before this guard
  detail::PendingCleanups pending;
  sigset_t faultMask;  // the thread's mask when the fault was raised
};

// Initial-exec TLS: safe to touch from a signal handler in a loaded library.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame *currentFrame = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[sizeof(kSignals) / sizeof(kSignals[0])];

struct sigaction *PreviousFor(int sig) {
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
    if (kSignals[i] == sig) return &previousActions[i];
  return nullptr;
}

void ChainToPrevious(int sig, siginfo_t *info, void *uctx) {
  struct sigaction *prev = PreviousFor(sig);
  if (prev && (prev->sa_flags & SA_SIGINFO) && prev->sa_sigaction) {
    prev->sa_sigaction(sig, info, uctx);
    return;
  }
  if (prev && prev->sa_handler != SIG_DFL && prev->sa_handler != SIG_IGN) {
    prev->sa_handler(sig);
    return;
  }
  // Default action: restore it; the faulting instruction runs again and the
  // process ends as it would have without us.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void OnFault(int sig, siginfo_t *info, void *uctx) {
  GuardFrame *frame = currentFrame;
  if (frame) {
    frame->faultMask = static_cast<ucontext_t *>(uctx)->uc_sigmask;
    detail::TakeCleanupsDownTo(frame->mark, frame->pending);
    siglongjmp(frame->jump, 1);
  }
  ChainToPrevious(sig, info, uctx);
}

std::atomic<bool> installed{false};

bool InstallHandlersNow() {
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &previousActions[i]);
  }
  installed = true;
  return true;
}

// Once per process; after that a single load on every guarded call.
void InstallHandlers() {
  static const bool done = InstallHandlersNow();
  (void)done;
}

// Unload: where our handler is still the one installed, the previous one
// comes back. A handler that the host installed after ours stays; if it
// chains to ours, that is the host's to undo.
__attribute__((destructor)) void RestoreHandlers() {
  if (!installed.exchange(false)) return;
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFault)
      sigaction(kSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace

int32_t RunGuarded(GuardedBody body, void *state, int32_t faultResult) {
  InstallHandlers();
  GuardFrame frame;
  frame.outer = currentFrame;
  frame.mark = detail::CleanupTop();
  if (sigsetjmp(frame.jump, 0) != 0) {
    pthread_sigmask(SIG_SETMASK, &frame.faultMask, nullptr);
    currentFrame = frame.outer;
    detail::RunPending(frame.pending);
    return faultResult;
  }
  currentFrame = &frame;
  int32_t result = body(state);
  currentFrame = frame.outer;
  return result;
}

int32_t RunHostGuarded(GuardedBody body, void *state, int32_t faultResult) {
  return RunGuarded(body, state, faultResult);
}

}  // namespace kelm::platform
