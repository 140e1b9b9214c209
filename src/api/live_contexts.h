// The contexts alive in this process. A handle is only an address: every
// export looks it up here before it reads anything through it, so that a
// released handle, or the address of the caller's handle variable given in
// its place, is answered with EDBERR_NOTINITED without touching memory.
#pragma once

struct EvtLogContext;

namespace kelm {

// Adds a context that KelmEvtLog_Init made; false when memory is lacking.
[[nodiscard]] bool AddLiveContext(const EvtLogContext *context);
// Forgets a context before its record is released.
void RemoveLiveContext(const EvtLogContext *context);
// Whether the address is a context that is alive; null never is. Compares
// addresses only.
[[nodiscard]] bool IsLiveContext(const void *address);

}  // namespace kelm
