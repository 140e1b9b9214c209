// A mutex held across forks: another thread of the parent holds it when the
// process forks, and the child still finds it free (the fork waited for the
// holder to let go), where a plain mutex would stay held in the child for
// ever by a thread that the child does not have.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/fork.h"
#include "support/special_files.h"

namespace kelm {
namespace {

std::mutex &HeldMutex() {
  static std::mutex m;
  static const bool registered = (platform::HoldAcrossForks(m), true);
  static_cast<void>(registered);
  return m;
}

int TakeInChild(void *) {
  if (!HeldMutex().try_lock()) return 1;
  HeldMutex().unlock();
  return 0;
}

TEST(HeldAcrossForks, AChildFindsTheMutexFreeThatAnotherThreadHeldAtTheFork) {
  if (!test::CanFork()) GTEST_SKIP() << "Windows has no fork";
  std::mutex &m = HeldMutex();
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> hold(m);
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(test::RunInForkedChild(TakeInChild, nullptr, 10000), 0);
  holder.join();
}

}  // namespace
}  // namespace kelm
