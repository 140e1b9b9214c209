#include <windows.h>

// The kernel32 forms (K32...), Windows 7 and later, so that psapi need not be
// linked.
#define PSAPI_VERSION 2
#include <psapi.h>

#include "support/process_memory.h"

namespace kelm::test {

uint64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return static_cast<uint64_t>(counters.WorkingSetSize);
}

uint64_t HeapBytesInUse() {
  HANDLE heap = GetProcessHeap();
  if (!heap || !HeapLock(heap)) return 0;
  uint64_t bytes = 0;
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry))
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData + entry.cbOverhead;
  HeapUnlock(heap);
  return bytes;
}

}  // namespace kelm::test
