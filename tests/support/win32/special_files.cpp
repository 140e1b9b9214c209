#include "support/special_files.h"

#include <windows.h>
#include <sddl.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "common/text.h"

namespace kelm::test {

bool MakeSpecialFile(SpecialFile, const std::u16string &) { return false; }
void RemoveSpecialFile(const std::u16string &) {}

namespace {

// The Unix name of a Windows path under Wine; empty elsewhere.
std::string UnixName(const std::u16string &path) {
  using ToUnix = char *(CDECL *)(LPCWSTR);
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  char *name = toUnix(reinterpret_cast<LPCWSTR>(path.c_str()));
  if (!name) return {};
  std::string unixName(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unixName;
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Runs a command line of Wine's Unix side with /bin/sh, which Wine starts as
// a native program; true when it ends with 0. Wine's handle of such a
// process tells nothing of its end, so the command leaves its exit code in a
// file that is waited for.
bool RunUnixShell(const std::string &command) {
  static int runs = 0;
  wchar_t temp[MAX_PATH];
  if (GetTempPathW(MAX_PATH, temp) == 0) return false;
  const std::u16string done = reinterpret_cast<const char16_t *>(temp) + Utf8ToUtf16(
      "kelm-shell-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs));
  const std::string doneUnix = UnixName(done);
  if (doneUnix.empty()) return false;
  const std::string script = "(" + command + "); echo $? >" + Quoted(doneUnix + ".w") + " && mv " +
                             Quoted(doneUnix + ".w") + " " + Quoted(doneUnix);
  std::u16string line = u"Z:\\bin\\sh -c \"" + Utf8ToUtf16(script) + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", reinterpret_cast<wchar_t *>(&line[0]), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const wchar_t *doneName = reinterpret_cast<const wchar_t *>(done.c_str());
  for (int waited = 0; waited < 10000 && GetFileAttributesW(doneName) == INVALID_FILE_ATTRIBUTES; waited += 10)
    Sleep(10);
  FILE *f = _wfopen(doneName, L"r");
  int code = -1;
  if (f) {
    if (std::fscanf(f, "%d", &code) != 1) code = -1;
    std::fclose(f);
  }
  DeleteFileW(doneName);
  return code == 0;
}

}  // namespace

bool MakeLinkOwnedBy(const std::u16string &target, const std::u16string &linkPath, int account) {
  const std::string to = UnixName(target), link = UnixName(linkPath);
  if (to.empty() || link.empty()) return false;
  return RunUnixShell("ln -s " + Quoted(to) + " " + Quoted(link) + " && chown -h " + std::to_string(account) +
                      " " + Quoted(link));
}

void RemoveLink(const std::u16string &linkPath) {
  const std::string link = UnixName(linkPath);
  if (!link.empty()) RunUnixShell("rm -f " + Quoted(link));
}

bool GiveTo(const std::u16string &path, int account, unsigned mode) {
  const std::string p = UnixName(path);
  if (p.empty()) return false;
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", mode);
  return RunUnixShell("chown " + std::to_string(account) + " " + Quoted(p) + " && chmod " + octal + " " + Quoted(p));
}

bool GiveToGroup(const std::u16string &, int, unsigned) { return false; }
int GroupOf(const std::u16string &) { return -1; }

bool MakeHardLink(const std::u16string &existing, const std::u16string &link) {
  return CreateHardLinkW(reinterpret_cast<const wchar_t *>(link.c_str()),
                         reinterpret_cast<const wchar_t *>(existing.c_str()), nullptr) != 0;
}

void *MakeForeignMutex(const std::u16string &name, const wchar_t *sddl) {
  // Without an SDDL string a null DACL is set, which grants access to everyone. This descriptor
  // lives on the stack, whereas a converted one is allocated and needs LocalFree.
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
  // The error code is read at once, since later calls may change it. An existing mutex keeps its
  // own descriptor and ignores ours, so it counts as a failure.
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
