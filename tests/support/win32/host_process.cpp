#include "support/host_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/text.h"

namespace kelm::test {

size_t ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snapshot);
  return count;
}

void RaiseHostException() {
  // The exception code of a Visual C++ throw ("msc" | 0xE0000000).
  RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ExitProcess(99);  // not reached: the exception cannot be continued
}

}  // namespace kelm::test
