// A host that forks with contexts open (POSIX): the child has only the
// forking thread, so the parent's writer thread and whatever another thread
// held are not there. The child's writes are stored (or refused), never
// answered 0 and lost, and never wait for a thread that the child does not
// have.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "event_log.h"
#include "support/special_files.h"

namespace kelm::test {
namespace {

constexpr int kChildMilliseconds = 20000;

class Fork : public EventLogTest {
 public:
  EvtLogContext *childContext = nullptr;  // the context the child uses

 protected:
  void SetUp() override {
    if (!CanFork()) GTEST_SKIP() << "Windows has no fork";
    EventLogTest::SetUp();
  }

  // The parameters of the stored events, in the order stored.
  std::vector<std::u16string> StoredParams() {
    EvtLogContext *reader = Open(100);
    std::vector<std::u16string> params;
    for (const StoredEvent &e : Events(reader)) params.insert(params.end(), e.params.begin(), e.params.end());
    return params;
  }
};

// The child writes one event and closes the context: 0 when both said
// EDBERR_OK, else 100 + the write's code or 150 + the close's.
int WriteAndCloseInChild(void *state) {
  auto *test = static_cast<Fork *>(state);
  const int32_t written = test->Write(test->childContext, 0, 1, 1, 1, u"child");
  if (written != EDBERR_OK) return 100 + written;
  const int32_t closed = test->api.close2(test->childContext);
  return closed != EDBERR_OK ? 150 + closed : 0;
}

TEST_F(Fork, AnAsynchronousContextStoresTheChildsEvents) {
  childContext = Open(100, 1);
  ASSERT_NE(childContext->writer, nullptr);
  ASSERT_EQ(Write(childContext, 0, 1, 1, 1, u"parent"), EDBERR_OK);  // queued in the parent
  EXPECT_EQ(RunInForkedChild(WriteAndCloseInChild, this, kChildMilliseconds), 0);
  CloseEarly(childContext);  // the parent's writer stores its own event
  std::vector<std::u16string> params = StoredParams();
  std::sort(params.begin(), params.end());
  EXPECT_EQ(params, (std::vector<std::u16string>{u"child", u"parent"}));  // each once
}

// Another thread of the parent holds the database lock at the fork (inside a
// query's row callback). The child's write waits for the parent's holder,
// which lets go after the fork, instead of waiting for ever on a thread that
// the child does not have.
struct HeldByQuery {
  std::atomic<bool> inside{false};
  std::atomic<bool> forked{false};
};

int32_t KELM_CALL HoldUntilForked(int32_t, KELM_WCHAR **, void *data) {
  auto *held = static_cast<HeldByQuery *>(data);
  held->inside = true;
  while (!held->forked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the child waits meanwhile
  return 0;
}

TEST_F(Fork, ALockHeldByAnotherThreadAtTheForkDoesNotStopTheChild) {
  EvtLogContext *reader = Open(100);
  childContext = Open(100);
  HeldByQuery held;
  std::thread holder([&] { api.execSql(reader, Api(u"select 1;"), HoldUntilForked, &held); });
  while (!held.inside) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.forked = true;
  });
  const int child = RunInForkedChild(WriteAndCloseInChild, this, kChildMilliseconds);
  release.join();
  holder.join();
  EXPECT_EQ(child, 0) << "-2: the child still waited after " << kChildMilliseconds << " ms";
  EXPECT_EQ(StoredParams(), std::vector<std::u16string>{u"child"});
}

}  // namespace
}  // namespace kelm::test
