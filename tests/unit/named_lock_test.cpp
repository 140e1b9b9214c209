// The named lock: recursive for its thread, shared by the handles of a
// process, exclusive between threads and processes, and given up when its
// holder ends without releasing it.
#include "platform/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "process_helpers.h"
#include "scratch_folder.h"
#include "support/special_files.h"

namespace kelm {
namespace {

using platform::AcquireNamedLock;
using platform::CloseNamedLock;
using platform::NamedLockHandle;
using platform::OpenNamedLock;
using platform::ReleaseNamedLock;

std::u16string FreshLockName() { return Utf8ToUtf16("kelm-test-" + test::UniqueToken()); }

class Lock {
 public:
  explicit Lock(const std::u16string &name) : handle_(OpenNamedLock(name.c_str())) {}
  ~Lock() { CloseNamedLock(handle_); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
  NamedLockHandle get() const { return handle_; }

 private:
  NamedLockHandle handle_;
};

// Threads that each add one to a plain counter under the lock, with a yield
// between reading and writing.
int CountUnderLock(const std::u16string &name, int threads, int iterations, bool handlePerThread) {
  int counter = 0;
  Lock shared(name);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      Lock own(name);
      NamedLockHandle h = handlePerThread ? own.get() : shared.get();
      for (int i = 0; i < iterations; ++i) {
        if (!AcquireNamedLock(h)) return;
        int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        ReleaseNamedLock(h);
      }
    });
  for (std::thread &w : workers) w.join();
  return counter;
}

TEST(NamedLock, OpensAndRefusesAnEmptyName) {
  Lock lock(FreshLockName());
  EXPECT_NE(lock.get(), nullptr);
  EXPECT_EQ(OpenNamedLock(u""), nullptr);
  EXPECT_FALSE(AcquireNamedLock(nullptr));
  ReleaseNamedLock(nullptr);
  CloseNamedLock(nullptr);
}

TEST(NamedLock, IsRecursiveForItsThreadThroughOneOrSeveralHandles) {
  const std::u16string name = FreshLockName();
  Lock a(name), b(name);
  ASSERT_TRUE(AcquireNamedLock(a.get()));
  ASSERT_TRUE(AcquireNamedLock(a.get()));
  ASSERT_TRUE(AcquireNamedLock(b.get()));  // two contexts of one thread
  ReleaseNamedLock(b.get());
  ReleaseNamedLock(a.get());
  ReleaseNamedLock(a.get());
  // Free again: another thread takes it.
  bool taken = false;
  std::thread([&] {
    Lock c(name);
    taken = AcquireNamedLock(c.get());
    ReleaseNamedLock(c.get());
  }).join();
  EXPECT_TRUE(taken);
}

TEST(NamedLock, ExcludesThreadsWithTheirOwnHandles) {
  EXPECT_EQ(CountUnderLock(FreshLockName(), 4, 2000, true), 8000);
}

TEST(NamedLock, ExcludesThreadsSharingOneHandle) {
  EXPECT_EQ(CountUnderLock(FreshLockName(), 4, 2000, false), 8000);
}

// Releasing through a handle that holds nothing must not give up the hold
// that the thread took through another handle.
TEST(NamedLock, ReleaseThroughAHandleWithoutHoldsChangesNothing) {
  const std::u16string name = FreshLockName();
  Lock held(name), idle(name);
  ASSERT_TRUE(AcquireNamedLock(held.get()));
  ReleaseNamedLock(idle.get());
  std::atomic<int> stage{0};
  int seenByOther = -1;
  std::thread other([&] {
    Lock mine(name);
    stage = 1;
    if (AcquireNamedLock(mine.get())) {
      seenByOther = stage.load();
      ReleaseNamedLock(mine.get());
    }
  });
  while (stage.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // give the other thread its chance
  stage = 2;
  ReleaseNamedLock(held.get());
  other.join();
  EXPECT_EQ(seenByOther, 2);
}

TEST(NamedLock, ClosingAHandleGivesUpItsHolds) {
  const std::u16string name = FreshLockName();
  NamedLockHandle h = OpenNamedLock(name.c_str());
  ASSERT_TRUE(AcquireNamedLock(h));
  ASSERT_TRUE(AcquireNamedLock(h));
  CloseNamedLock(h);
  bool taken = false;
  std::thread([&] {
    Lock other(name);
    taken = AcquireNamedLock(other.get());
    ReleaseNamedLock(other.get());
  }).join();
  EXPECT_TRUE(taken);
}

// A thread that ends holding the lock abandons it; the next waiter gets it.
TEST(NamedLock, AThreadThatEndsHoldingItDoesNotBlockTheOthers) {
  const std::u16string name = FreshLockName();
  Lock left(name), next(name);
  std::thread([&] { ASSERT_TRUE(AcquireNamedLock(left.get())); }).join();
  ASSERT_TRUE(AcquireNamedLock(next.get()));
  ReleaseNamedLock(next.get());
  ReleaseNamedLock(left.get());  // its holds belonged to the ended thread
  ASSERT_TRUE(AcquireNamedLock(next.get()));
  ReleaseNamedLock(next.get());
}

// Several processes with two threads each add to one counter file under the
// lock; two more take the lock, add one and end without releasing it.
TEST(NamedLock, ExcludesProcessesAndSurvivesAHolderThatDies) {
  test::ScratchFolder folder(u"lock-processes");
  const std::string name = "kelm-test-" + test::UniqueToken();
  const test::fs::path counter = folder.File(u"counter.txt");
  test::WriteCounterFile(counter, 0);
  const std::string common = name + " " + counter.string() + " ";

  // First a holder that dies, so that the others start against it.
  std::system(test::HelperCommand("kelm_lock_worker", common + "1 1 die").c_str());
  ASSERT_EQ(test::ReadCounterFile(counter), 1);

  const int workers = 3, threads = 2, iterations = 150;
  std::vector<std::string> commands;
  for (int i = 0; i < workers; ++i)
    commands.push_back(test::HelperCommand(
        "kelm_lock_worker", common + std::to_string(iterations) + " " + std::to_string(threads)));
  commands.push_back(test::HelperCommand("kelm_lock_worker", common + "1 1 die"));
  std::vector<int> results = test::RunTogether(commands);
  for (int i = 0; i < workers; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], 0) << commands[static_cast<size_t>(i)];
  EXPECT_EQ(test::ReadCounterFile(counter), 2 + workers * threads * iterations);

  // And this process still gets the lock.
  Lock mine(Utf8ToUtf16(name));
  ASSERT_TRUE(AcquireNamedLock(mine.get()));
  ReleaseNamedLock(mine.get());
}

// A mutex of the lock's name that someone else made first is used only when
// its DACL is one like ours: one that refuses us, or lets others change it
// or hold it at will, is refused as untrusted rather than failing as if the
// lock could not be made.
TEST(NamedLock, RefusesAMutexMadeByOthers) {
  if (platform::PathSeparator() != u'\\') GTEST_SKIP() << "a Windows named mutex; the POSIX lock file is tested by LockFile.*";
  struct Case {
    const char *what;
    const wchar_t *sddl;  // null: a null DACL
    bool trusted;
  };
  const Case cases[] = {
      {"empty DACL", L"D:P", false},
      {"null DACL", nullptr, false},
      {"everyone may change it", L"D:P(A;;GA;;;WD)", false},
      {"the users may change it", L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;AU)", false},
      {"a denial", L"D:P(D;;0x00100000;;;AU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;AU)", false},
      {"the DACL of an earlier release", L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)", true},
      {"our own DACL", L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;AU)", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Global\\" + FreshLockName();
    void *foreign = test::MakeForeignMutex(name, c.sddl);
    ASSERT_NE(foreign, nullptr);
    platform::NamedLockError error = platform::NamedLockError::Failed;
    NamedLockHandle h = OpenNamedLock(name.c_str(), nullptr, &error);
    EXPECT_EQ(h != nullptr, c.trusted);
    EXPECT_EQ(error, c.trusted ? platform::NamedLockError::None : platform::NamedLockError::Untrusted);
    if (h) {
      EXPECT_TRUE(AcquireNamedLock(h));
      ReleaseNamedLock(h);
    }
    CloseNamedLock(h);
    test::CloseForeignMutex(foreign);
  }
  // One that a handle of ours made is opened again by the next.
  const std::u16string name = u"Global\\" + FreshLockName();
  Lock first(name);
  ASSERT_NE(first.get(), nullptr);
  platform::NamedLockError error = platform::NamedLockError::Failed;
  NamedLockHandle second = OpenNamedLock(name.c_str(), nullptr, &error);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(error, platform::NamedLockError::None);
  CloseNamedLock(second);
}

}  // namespace
}  // namespace kelm
