// The fault guard of the exported functions: runs a body and turns a processor
// fault raised on this thread inside it (access violation, bus error, illegal
// instruction, arithmetic fault) into a result. Faults outside any guard are
// left to the host: on POSIX the previous signal handler is chained, on
// Windows the exception handler acts only for guarded threads.
#pragma once

#include <cstdint>

namespace kelm::platform {

using GuardedBody = int32_t (*)(void *state);

// Runs body(state). Returns its result, or faultResult when a processor fault
// ended it. Guards nest; a fault ends the innermost one. Before returning
// faultResult, the clean-ups registered inside this guard run, newest first.
int32_t RunGuarded(GuardedBody body, void *state, int32_t faultResult);

// RunGuarded for a body that runs the host's own code (a row callback). On
// Windows a processor fault raised in it goes to the host's handlers first,
// as it would without the library, and ends the guard only when none of
// them handles it. On POSIX, where signals have no handlers per frame, this
// is RunGuarded.
int32_t RunHostGuarded(GuardedBody body, void *state, int32_t faultResult);

// While alive, registers fn(arg) to run if a fault ends the enclosing guard.
// Stack frames skipped by the fault run no destructors, so whatever must not
// stay held (the database lock) registers one of these.
class GuardCleanup {
 public:
  GuardCleanup(void (*fn)(void *), void *arg);
  ~GuardCleanup();
  GuardCleanup(const GuardCleanup &) = delete;
  GuardCleanup &operator=(const GuardCleanup &) = delete;

  void (*fn)(void *);
  void *arg;
  GuardCleanup *previous;
};

}  // namespace kelm::platform
