// The memory that the calling process holds, for measurements.
#pragma once

#include <cstdint>

namespace kelm::test {

// Bytes of the process's resident set (POSIX: /proc/self/statm; Windows: the
// working set). 0 when it cannot be read.
uint64_t ResidentBytes();

// Bytes of the heap in use by the allocator's blocks, their overhead
// included (POSIX: glibc's mallinfo2; Windows: a walk of the process heap).
// 0 when it cannot be read.
uint64_t HeapBytesInUse();

}  // namespace kelm::test
