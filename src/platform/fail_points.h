// Failures that cannot be made real in a test (no memory, ...) are made on
// demand here: each kind counts its calls, and a test may arm one kind so that
// its Nth call from then on fails. Unarmed, every call succeeds; the library
// itself never arms anything.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kelm::platform {

// Allocation: the library's working memory. ThreadStart: starting a writer
// thread. FileCreation: a file created exclusively (a report, a backup copy).
// Rename: a rename that never replaces (a report's commit). SqliteOpen: the
// engine's open of the connection when the database is entered. IniRead: a
// read of an INI file's section, which then finds the file empty, as a reader
// does that comes between the truncation and the write of a rewrite in place.
// Digest: a hash of the system's cryptography, which then fails as it does
// when that library cannot be loaded.
enum class FailPoint { Allocation, ThreadStart, FileCreation, Rename, SqliteOpen, IniRead, Digest, kCount };

// Counts a call of this kind; true when the test wants it to fail.
bool ShouldFail(FailPoint kind);

// Test side: the nth call (1-based) from now on fails, and every one after it
// while `sticky`; 0 disarms. Calls() tells how many were counted since arming.
void ArmFailPoint(FailPoint kind, int nth, bool sticky = false);
int FailPointCalls(FailPoint kind);

// Working memory of the library: value-initialised (zeroed) objects and
// arrays, null when there is none (or a test says so).
template <class T>
T *NewZeroed() {
  if (ShouldFail(FailPoint::Allocation)) return nullptr;
  return new (std::nothrow) T();
}
template <class T>
T *NewZeroedArray(size_t count) {
  if (ShouldFail(FailPoint::Allocation)) return nullptr;
  return new (std::nothrow) T[count]();
}

// The same working memory for a standard container's storage: no memory
// (or a test's failure) throws std::bad_alloc.
template <class T>
struct WorkingMemoryAllocator {
  using value_type = T;
  WorkingMemoryAllocator() = default;
  template <class U>
  WorkingMemoryAllocator(const WorkingMemoryAllocator<U> &) {}
  T *allocate(size_t count) {
    if (ShouldFail(FailPoint::Allocation)) throw std::bad_alloc();
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T *p, size_t count) { std::allocator<T>().deallocate(p, count); }
  template <class U>
  bool operator==(const WorkingMemoryAllocator<U> &) const { return true; }
  template <class U>
  bool operator!=(const WorkingMemoryAllocator<U> &) const { return false; }
};

}  // namespace kelm::platform
