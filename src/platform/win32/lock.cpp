// Named locks on Windows: a named kernel mutex. It is created with an
// explicit DACL (full access for SYSTEM and Administrators, wait and release
// for authenticated users) and opened asking only for those two rights, so a
// process of any account opens the mutex that another account created, and
// none can change its DACL or owner to lock the others out.
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <new>

#include "platform/lock.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

constexpr wchar_t kMutexSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)";
constexpr DWORD kMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

struct Handle {
  HANDLE mutex;
  std::atomic<DWORD> owner;  // thread whose holds are counted; 0 for none
  std::atomic<int> holds;
};

// The security descriptor built from SDDL, freed with LocalFree.
class MutexSecurity {
 public:
  MutexSecurity() {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexSddl, SDDL_REVISION_1,
                                                              &descriptor_, nullptr))
      descriptor_ = nullptr;
  }
  ~MutexSecurity() {
    if (descriptor_) LocalFree(descriptor_);
  }
  MutexSecurity(const MutexSecurity &) = delete;
  MutexSecurity &operator=(const MutexSecurity &) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

int HoldsOfCaller(const Handle *h) {
  return h->owner.load() == GetCurrentThreadId() ? h->holds.load() : 0;
}

}  // namespace

NamedLockHandle OpenNamedLock(const WChar *name) {
  if (!name || !*name) return nullptr;
  MutexSecurity security;
  if (!security.get()) return nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security.get();
  attributes.bInheritHandle = FALSE;
  // Not initially owned; an existing mutex of that name is opened.
  HANDLE mutex = CreateMutexExW(&attributes, ToWide(name), 0, kMutexRights);
  if (!mutex) return nullptr;
  Handle *h = new (std::nothrow) Handle{mutex, {0}, {0}};
  if (!h) CloseHandle(mutex);
  return h;
}

void CloseNamedLock(NamedLockHandle lock) {
  if (!lock) return;
  Handle *h = static_cast<Handle *>(lock);
  for (int n = HoldsOfCaller(h); n > 0; --n) ReleaseMutex(h->mutex);
  CloseHandle(h->mutex);
  delete h;
}

bool AcquireNamedLock(NamedLockHandle lock) {
  if (!lock) return false;
  Handle *h = static_cast<Handle *>(lock);
  DWORD result = WaitForSingleObject(h->mutex, INFINITE);
  // Abandoned: the holder ended without releasing it. The database's journal
  // makes the file consistent again at the next open, so the wait counts.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return false;
  DWORD me = GetCurrentThreadId();
  if (h->owner.load() != me) {  // holds of an earlier owner are void now
    h->holds = 0;
    h->owner = me;
  }
  ++h->holds;
  return true;
}

void ReleaseNamedLock(NamedLockHandle lock) {
  if (!lock) return;
  Handle *h = static_cast<Handle *>(lock);
  if (HoldsOfCaller(h) == 0) return;
  if (ReleaseMutex(h->mutex))
    --h->holds;
  else
    h->holds = 0;  // not ours any more
}

bool SystemNewerThan50() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&version))) return false;
  return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}

int32_t Wow64Flag() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (!kernel) return -1;
  using IsWow64ProcessFn = BOOL(WINAPI *)(HANDLE, PBOOL);
  auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "IsWow64Process")));
  if (!isWow64) return 0;
  BOOL flag = FALSE;
  if (!isWow64(GetCurrentProcess(), &flag)) return -1;
  return static_cast<int32_t>(flag);
}

}  // namespace kelm::platform
