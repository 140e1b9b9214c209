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
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "host_programs.h"
#include "support/direct_sqlite.h"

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
  // The numbers of the case's events in a file, in the order of their rows.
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

}  // namespace
}  // namespace kelm::test
