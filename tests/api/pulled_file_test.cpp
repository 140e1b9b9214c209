// The database file pulled away under a running host, while the library
// holds no connection to it: deleted, renamed, or replaced by an empty file
// or by a copy. The next write finds the file gone or changed and makes it
// usable under the lock by the rules of opening (a missing file gets a new
// schema, an empty one is copied aside and rebuilt, a copy is taken as it
// is), registers the context's source in it again and stores: every event
// submitted after the pull is in the file at the path, and those stored
// before are where the pull put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "host_programs.h"
#include "reliability.h"
#include "support/direct_sqlite.h"
#include "support/special_files.h"
#include "write/batch_interval.h"

namespace kelm::test {
namespace {

// What happens to the file.
enum class Pull { Delete, Rename, Empty, Copy };

struct PullCase {
  const char *what;
  Pull pull;
  bool keepsStoredEvents;  // the file at the path still holds what was stored before
};

const PullCase kPulls[] = {
    {"deleted", Pull::Delete, false},
    {"renamed", Pull::Rename, false},
    {"replaced by an empty file", Pull::Empty, false},
    {"replaced by a copy", Pull::Copy, true},
};

// How the events reach the database.
enum class Mode {
  kSynchronous,     // stored in the caller's thread
  kBetweenBatches,  // the writer stored the first events before the pull
  kWhileQueued,     // the second events are queued when the file is pulled
};

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n < to; ++n) numbers.push_back(n);
  return numbers;
}

class PulledFile : public EventLogTest {
 protected:
  // Each case has a database of its own, in a folder of its own.
  std::u16string CaseDb(int index) const {
    return folder.Dir() + u"case" + Utf8ToUtf16(std::to_string(index)) + Sep() + u"kelmevent.db";
  }

  EvtLogContext *OpenOn(const std::u16string &db, int32_t asyncMode) {
    const std::u16string dir = db.substr(0, db.rfind(Sep()[0]));
    platform::CreateFolder(dir.c_str());
    EvtLogContext *c = nullptr;
    EXPECT_EQ(api.init(&c, 100, asyncMode), EDBERR_OK);
    EXPECT_EQ(api.setConfig(c, Api(u"set eventdb:" + db)), EDBERR_OK);
    EXPECT_EQ(api.open4(c), EDBERR_OK);
    opened.push_back(c);
    return c;
  }

  // Another program's connection to a file that exists.
  DirectSqlite::Rows Read(const std::u16string &file, const std::string &sql) {
    DirectSqlite::Rows rows;
    if (!platform::FileExists(file.c_str())) return rows;
    DirectSqlite sqlite(folder.Dir() + platform::SqliteLibraryFileName(), file);
    if (!sqlite.Run(sql, &rows)) rows.clear();
    return rows;
  }
  // The numbers of the case's events in a file, sorted.
  std::vector<int> Numbers(const std::u16string &file) {
    std::vector<int> numbers;
    for (const auto &row : Read(file, "select Value from Params where SortNumber = 1 order by EventId;"))
      numbers.push_back(std::stoi(row.at(0)));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  std::vector<std::string> Sources(const std::u16string &file) {
    std::vector<std::string> sources;
    for (const auto &row : Read(file, "select Source from Sources;")) sources.push_back(row.at(0));
    return sources;
  }
  // Waits until the file holds `count` events.
  bool AwaitEvents(const std::u16string &file, size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (Numbers(file).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void WriteNumbers(EvtLogContext *c, int from, int to) {
    for (int n = from; n < to; ++n) {
      const std::u16string text = Utf8ToUtf16(std::to_string(n));
      ASSERT_EQ(Write(c, 0, 1, 1, 901, u"pulled", text.c_str()), EDBERR_OK) << n;
    }
  }

  static void PullFile(const std::u16string &db, Pull pull) {
    const std::u16string aside = db + u".moved";
    switch (pull) {
      case Pull::Delete:
        ASSERT_TRUE(platform::DeleteFileAt(db.c_str()));
        break;
      case Pull::Rename:
        ASSERT_TRUE(platform::MoveNoReplace(db.c_str(), aside.c_str()));
        break;
      case Pull::Empty: {
        ASSERT_TRUE(platform::DeleteFileAt(db.c_str()));
        platform::NewFile empty(db.c_str());
        ASSERT_TRUE(empty.ok());
        break;
      }
      case Pull::Copy:
        ASSERT_TRUE(platform::CopyNoReplace(db.c_str(), aside.c_str()));
        ASSERT_TRUE(platform::DeleteFileAt(db.c_str()));
        ASSERT_TRUE(platform::MoveNoReplace(aside.c_str(), db.c_str()));
        break;
    }
  }

  // Ten events stored, the file pulled, ten more written, the context
  // closed: what each file holds afterwards.
  void RunCase(const PullCase &p, int index, Mode mode) {
    SCOPED_TRACE(p.what);
    const std::u16string db = CaseDb(index);
    EvtLogContext *ctx = OpenOn(db, mode == Mode::kSynchronous ? 0 : 1);
    WriteNumbers(ctx, 0, 10);
    ASSERT_TRUE(AwaitEvents(db, 10));
    {
      // Held, the lock keeps the writer from storing the second events
      // before the pull.
      HeldDatabaseLock lock;
      if (mode == Mode::kWhileQueued) {
        ASSERT_TRUE(lock.held());
        WriteNumbers(ctx, 10, 20);
      }
      PullFile(db, p.pull);
    }
    if (mode != Mode::kWhileQueued) WriteNumbers(ctx, 10, 20);
    ASSERT_EQ(api.close2(ctx), EDBERR_OK);

    EXPECT_EQ(Numbers(db), p.keepsStoredEvents ? Range(0, 20) : Range(10, 20));
    EXPECT_EQ(Sources(db), std::vector<std::string>{"100"});
    EXPECT_EQ(Read(db, "select Value from General where Key = 'Version';"), (DirectSqlite::Rows{{"4"}}));
    if (p.pull == Pull::Rename) {
      EXPECT_EQ(Numbers(db + u".moved"), Range(0, 10));
    }
    // The empty file went aside by the rule of a file without tables.
    const std::u16string copy = db + u".0";
    std::string bytes;
    EXPECT_EQ(platform::ReadWholeFile(copy.c_str(), bytes), p.pull == Pull::Empty);
    EXPECT_EQ(bytes, "");
  }

  void RunAll(Mode mode) {
    int index = 0;
    for (const PullCase &p : kPulls) RunCase(p, ++index, mode);
  }
};

TEST_F(PulledFile, SynchronousWritesAfterThePullAnswer0AndAreStored) { RunAll(Mode::kSynchronous); }

TEST_F(PulledFile, AsynchronousEventsWrittenAfterThePullAreAllStored) { RunAll(Mode::kBetweenBatches); }

TEST_F(PulledFile, AsynchronousEventsQueuedWhenTheFileIsPulledAreAllStored) { RunAll(Mode::kWhileQueued); }

// A file put in place that is no database is left as it is: a synchronous
// write answers as an open would, and the writer keeps its batch, which it
// stores once the database is back at the path.
TEST_F(PulledFile, AFileThatCannotBeMadeUsableIsLeftAloneAndTheBatchWaitsForTheDatabase) {
  const std::u16string db = CaseDb(1), kept = db + u".kept";
  EvtLogContext *async = OpenOn(db, 1);
  EvtLogContext *sync = OpenOn(db, 0);
  WriteNumbers(async, 0, 5);
  ASSERT_TRUE(AwaitEvents(db, 5));
  ASSERT_TRUE(platform::MoveNoReplace(db.c_str(), kept.c_str()));
  const std::string noDatabase(4096, 'x');
  {
    platform::NewFile file(db.c_str());
    ASSERT_TRUE(file.ok() && file.Write(noDatabase.data(), noDatabase.size()));
  }
  ::testing::internal::CaptureStdout();  // the engine's errors
  EXPECT_EQ(Write(sync, 0, 1, 1, 901, u"refused", u"100"), EDBERR_VERSIONCHECK_FAILED);
  WriteNumbers(async, 5, 10);
  std::this_thread::sleep_for(kBatchInterval + std::chrono::milliseconds(500));
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(db.c_str(), bytes));
  EXPECT_EQ(bytes, noDatabase);
  EXPECT_FALSE(platform::FileExists((db + u".0").c_str()));

  ASSERT_TRUE(platform::DeleteFileAt(db.c_str()));
  ASSERT_TRUE(platform::MoveNoReplace(kept.c_str(), db.c_str()));
  ASSERT_EQ(api.close2(async), EDBERR_OK);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Numbers(db), Range(0, 10));
}

// An empty file put in place while another program holds it open: on
// Windows it cannot be deleted then, so each batch's try copies it aside and
// fails to replace it, and the batch is kept. The copy of a try that failed
// goes again, so the one that succeeds once the other program lets go leaves
// a single copy. (On POSIX the file is replaced at the first try.)
TEST_F(PulledFile, AnEmptyFileHeldOpenByAnotherProgramIsReplacedOnceItLetsGoWithOneCopy) {
  const std::u16string db = CaseDb(1);
  EvtLogContext *ctx = OpenOn(db, 1);
  WriteNumbers(ctx, 0, 5);
  ASSERT_TRUE(AwaitEvents(db, 5));
  PullFile(db, Pull::Empty);
  {
    DirectSqlite holder(folder.Dir() + platform::SqliteLibraryFileName(), db, true);
    ASSERT_TRUE(holder.ok());
    WriteNumbers(ctx, 5, 10);
    // Two batches at least meet the file held.
    std::this_thread::sleep_for(2 * kBatchInterval + std::chrono::milliseconds(500));
  }
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  EXPECT_EQ(Numbers(db), Range(5, 10));
  EXPECT_TRUE(platform::FileExists((db + u".0").c_str()));
  EXPECT_FALSE(platform::FileExists((db + u".1").c_str()));
}

// A load while the file is pulled away again and again: an asynchronous
// context writing at a steady rate, a synchronous one beside it, a foreign
// reader taking short read transactions, and the file deleted or renamed
// every `pullEvery` seconds without the library's lock, so also in the middle
// of a batch. A deletion keeps the file's content under a second name (a hard
// link made first): the library sees the file gone as after any deletion, and
// the test can still count what had been stored in it. Afterwards every
// confirmed event (queued, or answered 0) is in exactly one of the files.
class PulledLoad : public PulledFile {
 protected:
  using Clock = std::chrono::steady_clock;

  struct Figures {
    int asyncWritten = 0, syncConfirmed = 0, syncRefused = 0;
    int deletions = 0, renames = 0, pullRetries = 0, reads = 0;
    size_t files = 0;
  };

  // Deletes or renames the file; the name it lives on under, or empty when
  // another program's open file kept it in place (Windows) this time.
  std::u16string PullOnce(bool deletion, int n) {
    const std::u16string aside = DbPath() + u".pulled" + Utf8ToUtf16(std::to_string(n));
    if (!deletion) return platform::MoveNoReplace(DbPath().c_str(), aside.c_str()) ? aside : std::u16string();
    if (!MakeHardLink(DbPath(), aside)) return {};
    if (platform::DeleteFileAt(DbPath().c_str())) return aside;
    // The second name goes again before the next try (it is held open as
    // long as the first): left, it would count the live file's events twice.
    // On a loaded machine the connections may keep it open for a while.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!platform::DeleteFileAt(aside.c_str())) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the second name of the file stays";
        return aside;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }

  void Run(double seconds, double pullEvery) {
    EvtLogContext *async = Open(100, 1);
    EvtLogContext *sync = Open(100, 0);
    ASSERT_NE(WriterOf(async), nullptr);
    std::atomic<bool> stop{false};
    Figures f;
    // On Windows a file that any connection holds open cannot be deleted or
    // renamed: the synchronous writer and the reader leave it free more
    // often there, so that the pulls get through.
    const auto syncPause = std::chrono::milliseconds(OnWindowsBuild() ? 40 : 10);
    const auto readerPause = std::chrono::milliseconds(OnWindowsBuild() ? 120 : 30);
    std::vector<int> syncStored;
    std::thread asyncWriter([&] {
      for (int n = 0; !stop; ++n, std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        const std::u16string text = Utf8ToUtf16(std::to_string(n));
        ASSERT_EQ(Write(async, 0, 1, 1, 901, u"async", text.c_str()), EDBERR_OK);
        f.asyncWritten = n + 1;
      }
    });
    std::thread syncWriter([&] {
      for (int n = 0; !stop; ++n, std::this_thread::sleep_for(syncPause)) {
        const std::u16string text = Utf8ToUtf16(std::to_string(n));
        // A write that met the file moved away under its connection is
        // refused with a code; it is not confirmed.
        if (Write(sync, 0, 1, 1, 901, u"sync", text.c_str()) == EDBERR_OK)
          syncStored.push_back(n);
        else
          ++f.syncRefused;
      }
    });
    std::thread reader([&] {
      const std::u16string library = folder.Dir() + platform::SqliteLibraryFileName();
      while (!stop) {
        DirectSqlite foreign(library, DbPath(), true);
        if (foreign.ok() && foreign.Run("BEGIN; SELECT count(*) FROM Events;")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          foreign.Run("COMMIT;");
          ++f.reads;
        }
        std::this_thread::sleep_for(readerPause);
      }
    });

    std::vector<std::u16string> files = {DbPath()};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int n = 0; Clock::now() < end; ++n) {
      std::this_thread::sleep_for(std::chrono::duration<double>(pullEvery));
      const bool deletion = n % 2 == 0;
      std::u16string aside;
      for (int attempt = 0; aside.empty() && attempt < 2000; ++attempt) {
        if (attempt > 0) {
          ++f.pullRetries;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        aside = PullOnce(deletion, n);
      }
      if (aside.empty()) continue;
      files.push_back(aside);
      ++(deletion ? f.deletions : f.renames);
    }
    stop = true;
    asyncWriter.join();
    syncWriter.join();
    reader.join();
    const uint64_t dropped = WriterOf(async)->DroppedEvents();
    ASSERT_EQ(api.close2(async), EDBERR_OK);
    ASSERT_EQ(api.close2(sync), EDBERR_OK);
    EXPECT_EQ(dropped, 0u);

    // Where each event is stored, over all the files: the pulled ones, the
    // one at the path, and any copy aside.
    for (int i = 0; i < 20; ++i) files.push_back(DbPath() + u"." + Utf8ToUtf16(std::to_string(i)));
    std::map<std::pair<std::string, int>, int> stored;
    for (const std::u16string &file : files) {
      const auto rows = Read(file, "select a.Value, b.Value from Params a join Params b on a.EventId = b.EventId "
                                   "and a.SortNumber = 0 and b.SortNumber = 1;");
      if (!rows.empty()) ++f.files;
      for (const auto &row : rows) ++stored[{row.at(0), std::stoi(row.at(1))}];
    }
    f.syncConfirmed = static_cast<int>(syncStored.size());
    int lost = 0, twice = 0;
    auto expectOnce = [&](const std::string &kind, int n) {
      const auto at = stored.find({kind, n});
      const int times = at == stored.end() ? 0 : at->second;
      if (times == 0 && ++lost <= 10) ADD_FAILURE() << kind << " " << n << " is lost";
      if (times > 1 && ++twice <= 10) ADD_FAILURE() << kind << " " << n << " is stored " << times << " times";
    };
    for (int n = 0; n < f.asyncWritten; ++n) expectOnce("async", n);
    for (int n : syncStored) expectOnce("sync", n);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_GT(f.deletions + f.renames, 0);
    std::printf("pulled file, %.0f s: %d deletions and %d renames (%d tries kept back by an open file), "
                "asynchronous events %d, synchronous confirmed %d (refused %d), stored in %zu files, "
                "lost %d, stored twice %d, foreign reads %d\n",
                seconds, f.deletions, f.renames, f.pullRetries, f.asyncWritten, f.syncConfirmed, f.syncRefused,
                f.files, lost, twice, f.reads);
  }
};

TEST_F(PulledLoad, AShortLoadLosesNothingConfirmed) { Run(8, 1.5); }

using LongPulledFile = PulledLoad;

// KELM_PULLED_SECONDS (default 60) sets its length.
TEST_F(LongPulledFile, NothingConfirmedIsLostWhileTheFileIsPulledEveryFewSeconds) {
  Run(Setting("KELM_PULLED_SECONDS", 60), 3);
}

}  // namespace
}  // namespace kelm::test
