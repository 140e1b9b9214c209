// The named lock shared by every process and account of the machine.
// Windows: a named mutex with an explicit DACL. POSIX: a lock file with
// open-file-description locks. Recursive for the owning thread, shared by all
// handles of a process, waited for without a time limit; a holder that dies
// releases it (an abandoned wait counts as acquired).
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelm::platform {

using NamedLockHandle = void *;

// Why OpenNamedLock gave no handle: it failed, or the lock of that name is
// not one that only the library's own processes can hold and keep (Windows:
// a mutex of that name made by someone else, with a DACL that lets others
// change it or that refuses us; POSIX: a lock folder that every account may
// write, or something at the lock file's name that is no plain file).
enum class NamedLockError { None, Failed, Untrusted };

// Creates or opens the lock of that name; null on failure, with the reason
// in *error when given. guardedFile is the file the lock guards: on POSIX
// the lock file lies beside it unless KELMEVTLOG_LOCK_DIR names a folder
// (Windows ignores it: the name alone is the lock). Each handle counts the
// holds taken through it, so releasing or closing a handle never gives up a
// hold that the thread took through another handle of the same lock.
NamedLockHandle OpenNamedLock(const WChar *name, const WChar *guardedFile = nullptr,
                              NamedLockError *error = nullptr);
// Gives up the holds the calling thread took through this handle, then
// closes it. Null does nothing.
void CloseNamedLock(NamedLockHandle lock);
// Waits without a time limit. True when the calling thread holds the lock
// (also when the previous holder died holding it).
bool AcquireNamedLock(NamedLockHandle lock);
// Gives up one hold taken by the calling thread through this handle; does
// nothing when there is none.
void ReleaseNamedLock(NamedLockHandle lock);

// The two tests of the mutex name: the system is newer than version 5.0;
// the 32-bit emulation flag (IsWow64Process: 0 absent, -1 failed, else it).
bool SystemNewerThan50();
int32_t Wow64Flag();

}  // namespace kelm::platform
