// The named lock shared by every process and account of the machine.
// Windows: a named mutex with an explicit DACL. POSIX: a lock file with
// open-file-description locks. Recursive for the owning thread, shared by all
// handles of a process, waited for without a time limit; a holder that dies
// releases it (an abandoned wait counts as acquired).
#pragma once

#include "common/text.h"

namespace kelm::platform {

using NamedLockHandle = void *;

// Creates or opens the lock of that name; null on failure.
NamedLockHandle OpenNamedLock(const WChar *name);
void CloseNamedLock(NamedLockHandle lock);
bool AcquireNamedLock(NamedLockHandle lock);
void ReleaseNamedLock(NamedLockHandle lock);

// The two tests of the mutex name: the system is newer than version 5.0;
// the 32-bit emulation flag (IsWow64Process: 0 absent, -1 failed, else it).
bool SystemNewerThan50();
int32_t Wow64Flag();

}  // namespace kelm::platform
