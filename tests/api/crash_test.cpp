// The crash test: writers killed at random moments while others go on — in
// the middle of their writes, while they hold the database lock inside a
// transaction that has added rows, and inside the writer thread's batch —
// and afterwards the survivors and a new process carry on without waiting
// for ever, the file passes the integrity check, every event is whole or
// absent, and no event whose synchronous write returned 0 is missing.
//
// POSIX kills with SIGKILL; the Windows build, under Wine, with
// TerminateProcess (the lock is then an abandoned mutex). KELM_CRASH_ROUNDS
// (default 4 natively, 2 under Wine) sets its length, KELM_CRASH_SEED repeats
// a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "chain_check.h"
#include "reliability.h"

namespace kelm::test {
namespace {

using Crash = ReliabilityTest;

struct Tally {
  int kills = 0;
  int holding = 0;        // killed in a query's callback, inside a transaction with rows added
  int inBatch = 0;        // killed while closing, before its last batch was stored
  int inTransaction = 0;  // the journal was there when the process was killed
};

// The number of lines a worker has logged.
size_t Progress(const Worker &w) { return w.Lines().size(); }

bool AwaitProgress(const Worker &w, size_t beyond, double seconds) {
  const auto end = SteadyClock::now() + Seconds(seconds);
  while (SteadyClock::now() < end) {
    if (Progress(w) > beyond) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(Crash, WritersKilledAtAnyMomentLoseNoStoredEventAndLeaveNoneInPart) {
  const int rounds = static_cast<int>(Setting("KELM_CRASH_ROUNDS", OnWindowsBuild() ? 2 : 4));
  const double roundSeconds = OnWindowsBuild() ? 8 : 4;
  const unsigned seed = static_cast<unsigned>(Setting("KELM_CRASH_SEED", std::random_device()() % 1000000));
  std::mt19937 random(seed);
  auto pause = [&](int upToMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(random() % static_cast<unsigned>(upToMs + 1))));
  };
  const std::u16string journal = DbPath() + u"-journal";
  const auto start = SteadyClock::now();
  StartConsole();
  Tally tally;
  std::vector<Worker *> victims, survivors;
  int id = 0;
  const char *victimKinds[] = {"sync", "burst", "async", "hold"};

  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", KELM_CRASH_SEED=" + std::to_string(seed));
    const size_t first = survivors.size();
    survivors.push_back(&Start("sync", ++id, roundSeconds));
    survivors.push_back(&Start("sync", ++id, roundSeconds));
    survivors.push_back(&Start("async", ++id, roundSeconds));
    Worker &watched = *survivors[first];
    const auto roundEnd = SteadyClock::now() + Seconds(roundSeconds - 0.5);
    for (int v = round; SteadyClock::now() < roundEnd && !HasFailure(); ++v) {
      const std::string kind = victimKinds[v % 4];
      Worker &victim = Start(kind, ++id, 60, kind == "burst" ? 300 : 0);
      victims.push_back(&victim);
      if (kind == "hold") {
        ASSERT_TRUE(AwaitLine(victim, "holding", 120)) << "the holder never got the lock";
        const size_t before = Progress(watched);
        // Under Wine a holder can take so long to start that the round's
        // watched writer has used up its time and closed: a writer started
        // now shows instead whether the others can go on.
        const bool watchedEnded = !watched.Numbers("closed").empty();
        pause(100);
        victim.process().Kill();
        ++tally.holding;
        // The lock of a dead holder is free again: the others go on.
        if (watchedEnded) {
          Worker &witness = Start("sync", ++id, 0.2);
          survivors.push_back(&witness);
          ASSERT_TRUE(AwaitProgress(witness, 0, 120)) << "a new writer waits for ever after the holder died";
        } else {
          ASSERT_TRUE(AwaitProgress(watched, before, 120)) << "a survivor waits for ever after the holder died";
        }
      } else {
        // Killed in the middle of its work: a little after it began (burst:
        // after it began to close, its queue not yet stored).
        ASSERT_TRUE(kind == "burst" ? AwaitLine(victim, "closing", 120) : AwaitProgress(victim, 0, 120))
            << kind << " never began";
        pause(kind == "burst" ? 150 : 300);
        const bool inTransaction = platform::FileExists(journal.c_str());
        victim.process().Kill();
        if (inTransaction) ++tally.inTransaction;
        if (kind == "burst" && !victim.Logged("closed 0")) ++tally.inBatch;
      }
      ++tally.kills;
    }
    for (size_t i = first; i < survivors.size(); ++i) {
      EXPECT_EQ(Finish(*survivors[i], 120 + roundSeconds), 0) << survivors[i]->tag();
      for (const std::string &failure : survivors[i]->Failures()) ADD_FAILURE() << survivors[i]->tag() << ": " << failure;
    }
    // A process that comes after the crashes opens and writes at once.
    Worker &newcomer = Start("sync", ++id, 0.2);
    EXPECT_EQ(Finish(newcomer, 120), 0);
    EXPECT_FALSE(newcomer.Numbers("ok").empty()) << "the new process stored nothing";
    survivors.push_back(&newcomer);
  }
  const double wall = Seconds(SteadyClock::now() - start).count();

  EvtLogContext *c = Open(100);
  ASSERT_NE(c, nullptr);
  const Findings f = Inspect(c);
  EXPECT_EQ(f.integrity, "ok");
  for (const std::string &d : f.damaged) ADD_FAILURE() << d;
  EXPECT_EQ(f.otherRows, 0) << "the rows of a killed holder's transaction stay";
  // Every event that stayed has its link: the chain verifies intact.
  const chain::VerifyReport chained = VerifyChainOf(api, c);
  EXPECT_EQ(ChainProblems(chained), std::vector<std::string>{});
  EXPECT_EQ(chained.chainedEvents, chained.events);
  for (const std::string &name : f.damagedReports) ADD_FAILURE() << "report " << name << " has wrong values";

  // Synchronous writes that returned 0, and the queues of writers that
  // closed normally, are all there once; of a killed asynchronous writer,
  // what is there is what it queued, once.
  size_t confirmed = 0, found = 0;
  auto expectStored = [&](const Worker &w, const std::string &word) {
    for (int seq : w.Numbers(word)) {
      const EventKey key{w.tag(), seq};
      ++confirmed;
      const auto at = f.events.find(key);
      if (at == f.events.end()) {
        ADD_FAILURE() << KeyText(key) << " was confirmed and is lost";
        continue;
      }
      ++found;
      EXPECT_EQ(at->second, 1) << KeyText(key);
    }
  };
  std::set<EventKey> mayBeThere;
  for (Worker *w : survivors) {
    expectStored(*w, w->kind() == "sync" ? "ok" : "queued");
    for (int seq : w->Numbers(w->kind() == "sync" ? "ok" : "queued")) mayBeThere.insert({w->tag(), seq});
  }
  for (Worker *w : victims) {
    if (w->kind() == "sync") expectStored(*w, "ok");
    // A write in flight when its writer died may be there, unconfirmed.
    for (const char *word : {"ok", "queued"})
      for (int seq : w->Numbers(word)) mayBeThere.insert({w->tag(), seq});
    for (int seq : w->Numbers("ok")) mayBeThere.insert({w->tag(), seq + 1});
    if (w->kind() == "sync") mayBeThere.insert({w->tag(), 0});
  }
  for (const auto &entry : f.events) {
    EXPECT_TRUE(mayBeThere.count(entry.first)) << KeyText(entry.first) << " was never written";
    EXPECT_EQ(entry.second, 1) << KeyText(entry.first) << " is stored more than once";
  }
  // Every stored event has its report: the report is committed before the
  // event's transaction. A report without its event can be left only by a
  // killed writer whose transaction was rolled back.
  size_t orphanReports = 0;
  for (const auto &entry : f.events) {
    const auto report = f.reports.find(entry.first);
    EXPECT_EQ(report == f.reports.end() ? 0 : report->second, 1) << "report of " << KeyText(entry.first);
  }
  for (const auto &entry : f.reports) {
    if (f.events.count(entry.first)) continue;
    ++orphanReports;
    bool ofAVictim = false;
    for (Worker *w : victims) ofAVictim = ofAVictim || w->tag() == entry.first.first;
    EXPECT_TRUE(ofAVictim) << "report of " << KeyText(entry.first) << " without its event";
  }
  EXPECT_GT(tally.kills, 0);

  std::printf("crash: %d rounds, %d processes killed (%d holding the lock inside a transaction, %d inside the "
              "writer's last batch, %d with the journal open): confirmed events %zu, found %zu, lost %zu, "
              "stored events %zu, .tmp reports left %d, reports of rolled-back events %zu, wall time %.1f s, "
              "seed %u\n",
              rounds, tally.kills, tally.holding, tally.inBatch, tally.inTransaction, confirmed, found,
              confirmed - found, f.events.size(), f.tmpReports, orphanReports, wall, seed);
}

}  // namespace
}  // namespace kelm::test
