// The soak: processes of every kind at once on one database for a while —
// synchronous writers, asynchronous writers, readers, and one process that
// checks the limits and removes events — beside two other programs on the
// same file: one that holds read transactions of 1 s without a busy
// time-out, and a polite viewer (busy time-out 1 s, short reads). Then every
// event that a writer
// was told was stored (or queued, by a writer that closed normally) is in the
// database exactly once, whole, with its report, unless the limits process
// removed it; the file passes the integrity check and no process hangs.
//
// KELM_SOAK_SECONDS (default 12) and KELM_SOAK_PROCESSES (default 8 natively,
// 4 under Wine) set its size; `./run long` runs it for minutes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chain_check.h"
#include "reliability.h"

namespace kelm::test {
namespace {

using Soak = ReliabilityTest;

struct Mix {
  int sync, async, readers, limits;
  int total() const { return sync + async + readers + limits; }
};

// One limits process, a quarter readers, the rest writers of both kinds.
Mix MixOf(int processes) {
  Mix m{};
  m.limits = 1;
  m.readers = processes >= 4 ? processes / 4 : 1;
  const int writers = processes - m.limits - m.readers > 2 ? processes - m.limits - m.readers : 2;
  m.async = writers / 2;
  m.sync = writers - m.async;
  return m;
}

// "held N refused M" of a neighbour's log, as "N, M".
std::string NeighbourCounts(const Worker &w) {
  for (const std::string &line : w.Lines()) {
    int held = 0, refused = 0;
    if (std::sscanf(line.c_str(), "held %d refused %d", &held, &refused) == 2)
      return std::to_string(held) + ", " + std::to_string(refused);
  }
  return "(no count)";
}

TEST_F(Soak, EveryStoredEventIsThereOnceAndWholeAfterALoadOfMixedProcesses) {
  const double seconds = Setting("KELM_SOAK_SECONDS", 12);
  const Mix mix = MixOf(static_cast<int>(Setting("KELM_SOAK_PROCESSES", OnWindowsBuild() ? 4 : 8)));
  const auto start = SteadyClock::now();
  // The neighbours open the file only: the library makes it first.
  EvtLogContext *c = Open(100);
  ASSERT_NE(c, nullptr);
  StartConsole();
  int id = 0;
  for (int i = 0; i < mix.sync; ++i) Start("sync", ++id, seconds);
  for (int i = 0; i < mix.async; ++i) Start("async", ++id, seconds);
  for (int i = 0; i < mix.readers; ++i) Start("reader", ++id, seconds);
  for (int i = 0; i < mix.limits; ++i) Start("limits", ++id, seconds);
  const Worker &foreign = Start("foreign", ++id, seconds);
  const Worker &viewer = Start("viewer", ++id, seconds);

  // A process that is still busy long after its time hangs.
  const double grace = 120 + seconds;
  for (auto &w : workers) EXPECT_EQ(Finish(*w, grace), 0) << w->tag();
  const double wall = Seconds(SteadyClock::now() - start).count();

  std::set<EventKey> written, removed;
  size_t busy = 0;  // synchronous writes told that the file was held too long
  for (auto &w : workers) {
    for (const std::string &failure : w->Failures()) ADD_FAILURE() << w->tag() << ": " << failure;
    if (w->kind() == "sync") {
      for (int seq : w->Numbers("ok")) written.insert({w->tag(), seq});
      busy += w->Numbers("busy").size();
    }
    if (w->kind() == "async") {
      EXPECT_TRUE(w->Logged("closed 0")) << w->tag();
      for (int seq : w->Numbers("queued")) written.insert({w->tag(), seq});
    }
    if (w->kind() == "limits")
      for (const std::string &line : w->Lines())
        if (line.rfind("removed ", 0) == 0) {
          std::istringstream words(line.substr(8));
          EventKey key;
          words >> key.first >> key.second;
          removed.insert(key);
        }
  }

  const Findings f = Inspect(c);
  EXPECT_EQ(f.integrity, "ok");
  // The limits' and the removals' deletions are recorded: the chain
  // verifies intact, with what they removed named as removed by them.
  const chain::VerifyReport chained = VerifyChainOf(api, c);
  EXPECT_EQ(ChainProblems(chained), std::vector<std::string>{});
  for (const std::string &d : f.damaged) ADD_FAILURE() << d;
  EXPECT_EQ(f.otherRows, 0);
  size_t found = 0, lost = 0;
  for (const EventKey &key : written) {
    const auto at = f.events.find(key);
    const int times = at == f.events.end() ? 0 : at->second;
    if (removed.count(key)) {
      EXPECT_EQ(times, 0) << KeyText(key) << " was removed";
      EXPECT_EQ(std::u16string(ReliabilityKind(key.second)), u"removable") << KeyText(key);
    } else if (times == 0) {
      ++lost;
      ADD_FAILURE() << KeyText(key) << " is lost";
    } else {
      ++found;
      EXPECT_EQ(times, 1) << KeyText(key) << " is stored more than once";
    }
    const auto report = f.reports.find(key);
    EXPECT_EQ(report == f.reports.end() ? 0 : report->second, 1) << "report of " << KeyText(key);
  }
  for (const auto &entry : f.events)
    EXPECT_TRUE(written.count(entry.first)) << KeyText(entry.first) << " is stored but was never reported stored";
  for (const std::string &name : f.damagedReports) ADD_FAILURE() << "report " << name << " has wrong values";
  EXPECT_EQ(f.tmpReports, 0);
  EXPECT_EQ(f.reports.size(), written.size());
  EXPECT_GT(written.size(), 0u);

  std::printf("soak: %d processes (%d synchronous writers, %d asynchronous writers, %d readers, %d limits), "
              "%.0f s: events written %zu, found %zu, removed %zu, lost %zu, reports %zu, wall time %.1f s\n",
              mix.total(), mix.sync, mix.async, mix.readers, mix.limits, seconds, written.size(), found,
              removed.size(), lost, f.reports.size(), wall);
  EXPECT_NE(NeighbourCounts(foreign), "(no count)");
  EXPECT_NE(NeighbourCounts(viewer), "(no count)");
  std::printf("soak neighbours: foreign reader %s, viewer %s (read transactions held, refused); "
              "synchronous writes answered busy %zu\n",
              NeighbourCounts(foreign).c_str(), NeighbourCounts(viewer).c_str(), busy);
}

}  // namespace
}  // namespace kelm::test
