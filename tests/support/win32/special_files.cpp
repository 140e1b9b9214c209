#include "support/special_files.h"

#include <windows.h>
#include <sddl.h>
#include <stdlib.h>

#include "common/text.h"

namespace kelm::test {

bool MakeSpecialFile(SpecialFile, const std::u16string &) { return false; }
void RemoveSpecialFile(const std::u16string &) {}

bool MakeHardLink(const std::u16string &existing, const std::u16string &link) {
  return CreateHardLinkW(reinterpret_cast<const wchar_t *>(link.c_str()),
                         reinterpret_cast<const wchar_t *>(existing.c_str()), nullptr) != 0;
}

void *MakeForeignMutex(const std::u16string &name, const wchar_t *sddl) {
  SECURITY_DESCRIPTOR nullDacl;
  PSECURITY_DESCRIPTOR descriptor = &nullDacl;
  if (sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
      return nullptr;
  } else if (!InitializeSecurityDescriptor(&nullDacl, SECURITY_DESCRIPTOR_REVISION) ||
             !SetSecurityDescriptorDacl(&nullDacl, TRUE, nullptr, FALSE)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&attributes, FALSE, reinterpret_cast<const wchar_t *>(name.c_str()));
  const bool existed = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  if (sddl) LocalFree(descriptor);
  if (existed) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

void CloseForeignMutex(void *mutex) {
  if (mutex) CloseHandle(static_cast<HANDLE>(mutex));
}

void SetEnvironment(const char *name, const char *value) { _putenv_s(name, value ? value : ""); }

bool CanFork() { return false; }
int RunInForkedChild(int (*)(void *), void *, int) { return -1; }
int RunAsAnotherAccount(int (*)(void *), void *, int) { return -3; }

}  // namespace kelm::test
