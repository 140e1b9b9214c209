/*
 * Measures the calling process from two sides: the resident pages the kernel reports and the heap
 * bytes the allocator reports.
 */
#include "support/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace kelm::test {

uint64_t ResidentBytes() {
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
  std::fclose(statm);
  const long page = sysconf(_SC_PAGESIZE);
  if (!read || page <= 0) return 0;
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(page);
}

uint64_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately are missing from uordblks, so hblkhd adds them.
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

}  // namespace kelm::test
