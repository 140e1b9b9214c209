#include "platform/fork.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace kelm::platform {
namespace {

std::atomic<uint32_t> generation{0};

// The mutexes held across forks, and those that the fork under way took.
constexpr size_t kHeldMutexes = 8;
std::array<std::atomic<std::mutex *>, kHeldMutexes> held{};
std::atomic<size_t> heldCount{0};
std::array<std::mutex *, kHeldMutexes> taken{};

void BeforeFork() {
  for (size_t i = 0; i < kHeldMutexes; ++i) {
    taken[i] = held[i].load();
    if (taken[i]) taken[i]->lock();
  }
}

void ReleaseHeld() {
  for (size_t i = kHeldMutexes; i-- > 0;)
    if (taken[i]) taken[i]->unlock();
}

void InChild() {
  generation.fetch_add(1);
  ReleaseHeld();
}

__attribute__((constructor)) void WatchForks() { pthread_atfork(BeforeFork, ReleaseHeld, InChild); }

}  // namespace

uint32_t ForkGeneration() { return generation.load(); }

// More than the slots is a fault of the program.
void HoldAcrossForks(std::mutex &mutex) {
  const size_t slot = heldCount.fetch_add(1);
  if (slot >= kHeldMutexes) std::abort();
  held[slot].store(&mutex);
}

}  // namespace kelm::platform
