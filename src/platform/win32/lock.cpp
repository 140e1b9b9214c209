// Named locks on Windows: a named kernel mutex. It is created with an
// explicit DACL (full access for SYSTEM and Administrators; wait, release and
// reading the DACL for authenticated users) and opened asking only for those
// rights, so a process of any account opens the mutex that another account
// created, and none can change its DACL or owner to lock the others out.
// A mutex of that name that someone else made first is looked at: unless its
// DACL is one like ours, it is refused as untrusted.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <new>

#include "platform/lock.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

constexpr wchar_t kMutexSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;AU)";
constexpr DWORD kUseRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kMutexRights = kUseRights | READ_CONTROL;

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

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// A DACL like ours: no denial, nothing beyond waiting, releasing and reading
// for anyone but SYSTEM and the Administrators, and both of the first two for
// the authenticated users. A null DACL (everyone may do anything) is not.
bool DaclLikeOurs(const ACL *dacl) {
  if (!dacl) return false;
  bool othersMayUse = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void *entry = nullptr;
    if (!GetAce(const_cast<ACL *>(dacl), i, &entry)) return false;
    const auto *header = static_cast<const ACE_HEADER *>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (IsSid(sid, WinLocalSystemSid) || IsSid(sid, WinBuiltinAdministratorsSid)) continue;
    if (allowed->Mask & ~static_cast<ACCESS_MASK>(kMutexRights)) return false;
    if (IsSid(sid, WinAuthenticatedUserSid) && (allowed->Mask & kUseRights) == kUseRights)
      othersMayUse = true;
  }
  return othersMayUse;
}

bool TrustedMutex(HANDLE mutex) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool trusted = DaclLikeOurs(dacl);
  LocalFree(descriptor);
  return trusted;
}

// Creates the mutex, or opens the one of that name and checks it. A mutex
// that refuses us the rights to use it was not made with our DACL; one that
// lets us use it but not read its DACL comes from an earlier release of the
// library, whose DACL gave the authenticated users no more than that.
HANDLE CreateOrOpenMutex(const WChar *name, SECURITY_ATTRIBUTES *attributes, NamedLockError &error) {
  error = NamedLockError::Failed;
  HANDLE mutex = CreateMutexExW(attributes, ToWide(name), 0, kMutexRights);
  if (mutex) {
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!existed || TrustedMutex(mutex)) return mutex;
    CloseHandle(mutex);
    error = NamedLockError::Untrusted;
    return nullptr;
  }
  if (GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
  mutex = CreateMutexExW(attributes, ToWide(name), 0, kUseRights);
  if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) error = NamedLockError::Untrusted;
  return mutex;
}

int HoldsOfCaller(const Handle *h) {
  return h->owner.load() == GetCurrentThreadId() ? h->holds.load() : 0;
}

}  // namespace

NamedLockHandle OpenNamedLock(const WChar *name, const WChar *, NamedLockError *error) {
  NamedLockError why = NamedLockError::Failed;
  if (error) *error = why;
  if (!name || !*name) return nullptr;
  MutexSecurity security;
  if (!security.get()) return nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security.get();
  attributes.bInheritHandle = FALSE;
  // Not initially owned; an existing mutex of that name is opened.
  HANDLE mutex = CreateOrOpenMutex(name, &attributes, why);
  if (error) *error = why;
  if (!mutex) return nullptr;
  Handle *h = new (std::nothrow) Handle{mutex, {0}, {0}};
  if (!h) {
    CloseHandle(mutex);
    return nullptr;
  }
  if (error) *error = NamedLockError::None;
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
