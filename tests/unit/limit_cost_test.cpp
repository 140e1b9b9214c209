// The cost of one limit check at 1,000, 10,000 and 100,000 events, in both
// modes, printed for a reader; nothing here is asserted about time (the
// bench measures the same at up to 1,000,000 events beside SQLite). Disabled
// by default: run it by hand with
//   kelm_unit_tests --gtest_also_run_disabled_tests --gtest_filter='LimitCost.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "db/retention.h"
#include "db/storage.h"
#include "event_db.h"
#include "platform/clock.h"

namespace kelm {
namespace {

constexpr int kRounds = 7;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Cost {
  double write;   // the event's storage, for comparison
  double check;   // the limit check after it
  double vacuum;  // one compaction of the whole file, for comparison
  double fileMb;
};

// One synchronous write as the library does it: an entry, the event in its
// own transaction, the limit check, leaving. Each part timed on its own.
Cost WriteAndCheck(test::EventDbFile &file, int32_t date) {
  int32_t eventId = 0;
  Cost cost{};
  file.Entered([&](EvtDatabase *db) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1001, date, u"C:\\Program Files\\x.exe|7|", true, true, &eventId),
              Outcome::kOk);
    auto stored = std::chrono::steady_clock::now();
    EXPECT_TRUE(CheckLimits(file.db(), file.limits(), eventId));
    auto checked = std::chrono::steady_clock::now();
    cost.write = Milliseconds(stored - start);
    cost.check = Milliseconds(checked - stored);
    return 0;
  });
  return cost;
}

// Medians over kRounds writes, each followed by its check, with the database
// held at `events` events.
Cost Measure(int events, int32_t mode) {
  test::EventDbFile file(u"limit-cost");
  EXPECT_TRUE(file.ready());
  const int32_t now = static_cast<int32_t>(platform::CurrentTimeSeconds());
  file.AddManyEvents(events, now - events, 2, 24);  // all younger than a day
  RetentionSettings &c = file.limits();
  c.limitMode = mode;
  c.maxCount = events;  // count mode: each write puts one event over the limit
  c.maxAgeDays = 30;    // age mode: nothing old enough, the usual case
  std::vector<double> writes, checks;
  // Whatever the engine prints is kept out of the table.
  ::testing::internal::CaptureStdout();
  WriteAndCheck(file, now);  // the first round warms the caches and is not counted
  for (int i = 0; i < kRounds; ++i) {
    Cost cost = WriteAndCheck(file, now);
    writes.push_back(cost.write);
    checks.push_back(cost.check);
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(file.Count("Events"), mode == 2 ? events : events + kRounds + 1);
  const double vacuum = file.Entered([](EvtDatabase *db) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(VacuumDatabase(db));
    return Milliseconds(std::chrono::steady_clock::now() - start);
  });
  return {Median(writes), Median(checks), vacuum, static_cast<double>(file.FileSize()) / 1e6};
}

TEST(LimitCost, DISABLED_OneCheckAtSeveralSizes) {
  std::printf("%10s  %-6s  %12s  %12s  %12s  %8s\n", "events", "mode", "write ms", "check ms", "vacuum ms", "file MB");
  for (int events : {1000, 10000, 100000})
    for (int32_t mode : {1, 2}) {
      Cost cost = Measure(events, mode);
      std::printf("%10d  %-6s  %12.2f  %12.2f  %12.2f  %8.1f\n", events, mode == 1 ? "age" : "count",
                  cost.write, cost.check, cost.vacuum, cost.fileMb);
    }
}

}  // namespace
}  // namespace kelm
