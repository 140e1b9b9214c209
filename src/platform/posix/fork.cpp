/*
 * A counter goes up in the child after fork(), so a value differing from a remembered one reveals
 * the child.
 */
#include "platform/fork.h"

#include <pthread.h>

#include <atomic>

namespace kelm::platform {
namespace {

std::atomic<uint32_t> generation{0};

void InChild() { generation.fetch_add(1); }

__attribute__((constructor)) void WatchForks() { pthread_atfork(nullptr, nullptr, InChild); }

}  // namespace

uint32_t ForkGeneration() { return generation.load(); }

}  // namespace kelm::platform
