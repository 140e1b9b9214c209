// A process of the soak and crash tests. It loads the library from an
// installation folder, as a host program does, and does one kind of work for
// a while, writing what it did to a log file line by line (each line is on
// disk before the next call, so a process that is killed leaves a true log).
//
//   kelm_reliability_worker KIND FOLDER ID SECONDS LOG [COUNT]
//
// Kinds:
//   sync     writes events in the caller's thread; logs "ok SEQ" after each
//            write that returned 0, "busy SEQ" after one that found the
//            database held by another program past the busy time-out (3),
//            "fail SEQ CODE" otherwise
//   async    queues events for the writer thread, 100 a second ("queued
//            SEQ"), then closes ("closed CODE"): the queue is stored
//   burst    queues COUNT events at once, logs "closing" and closes: the
//            writer stores them as one long batch
//   reader   runs selects, checking that no event is seen in part
//   limits   runs "check limits" and removes some events marked removable
//            by "remove events:", logging "removed TAG SEQ" for each
//   foreign  another program's connection (SQLite alone, no busy time-out):
//            holds read transactions of 1 s with 1 s between them; logs
//            "held N refused M" at the end
//   viewer   a polite viewer (SQLite alone, busy time-out 1 s): a read
//            transaction of 150 ms every 500 ms; logs "held N refused M"
//   lockwait a reader beside a busy writer: a short query through the
//            library every 20 ms, each call timed (its wait for the
//            cross-process lock, mostly); logs "longest MS reads N" at the end
//            and "fail CODE" for a query that did not answer 0
//   hold     enters the database with a query whose row callback never
//            returns, inside a transaction that has added rows; the log gets
//            "holding" once the lock is held
//   fulldisk writes COUNT events, then limits the size of the files it
//            writes to that of the database and a little more ("limited
//            BYTES"; POSIX only, else "unlimited" and exit 4), writes on until
//            writes keep failing ("ok SEQ" or "full SEQ CODE" each), lifts the
//            limit ("room") and writes COUNT more
// Every event is message 950 of source 100, "%1 %2 %3 %4": its tag (the kind's
// letter and the id), its number, a payload made from both, and "keep" or
// "removable". The neighbours (foreign, viewer) open the database file only
// and need it made. Exit 0 when every call answered as it should, 2 when the
// library or the context could not be had, 3 when a call failed (see the log).
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/export_table.h"
#include "common/text.h"
#include "kelmevtlog.h"
#include "platform/modules.h"
#include "support/direct_sqlite.h"
#include "support/host_process.h"
#include "support/reliability_events.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library of the folder, through the hosts' binder; it stays loaded
// until the process ends.
bool Bind(const std::string &folder, kelm::ExportTable &exports) {
  const std::u16string path = kelm::Utf8ToUtf16(folder) + kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  kelm::platform::ModuleHandle lib = kelm::platform::OpenLibrary(path.c_str());
  return lib && kelm::BindExports(lib, exports) == nullptr;
}

kelm::ExportTable api;

class Log {
 public:
  explicit Log(const char *path) : file_(std::fopen(path, "ab")) {}
  ~Log() {
    if (file_) std::fclose(file_);
  }
  bool ok() const { return file_ != nullptr; }
  void Line(const std::string &text) {
    std::fputs((text + "\n").c_str(), file_);
    std::fflush(file_);
  }

 private:
  FILE *file_;
};

const KELM_WCHAR *Api(const std::u16string &s) { return reinterpret_cast<const KELM_WCHAR *>(s.c_str()); }

int32_t WriteEvent(EvtLogContext *c, int seq, ...) {
  va_list args;
  va_start(args, seq);
  const int32_t r = api.writeEvent2(c, seq, 1, 1, kelm::test::kReliabilityMessage, args);
  va_end(args);
  return r;
}

int32_t Write(EvtLogContext *c, const std::string &tag, int seq) {
  const std::u16string t = kelm::Utf8ToUtf16(tag), n = kelm::Utf8ToUtf16(std::to_string(seq));
  const std::u16string payload = kelm::test::ReliabilityPayload(tag, seq);
  const char16_t *kind = kelm::test::ReliabilityKind(seq);
  return WriteEvent(c, seq, t.c_str(), n.c_str(), payload.c_str(), kind);
}

struct Rows {
  std::vector<std::vector<std::string>> values;
};

int32_t KELM_CALL Collect(int32_t columns, KELM_WCHAR **values, void *data) {
  std::vector<std::string> row;
  for (int32_t i = 0; i < columns; ++i)
    row.push_back(values[i] ? kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(values[i])) : "(null)");
  static_cast<Rows *>(data)->values.push_back(row);
  return 0;
}

int32_t Query(EvtLogContext *c, const std::u16string &sql, Rows &rows) {
  rows.values.clear();
  return api.execSql(c, Api(sql), Collect, &rows);
}

bool Before(Clock::time_point deadline) { return Clock::now() < deadline; }

// Writes at least once, however short its time: the time runs from the
// process's start, and under load (Wine above all) starting and opening can
// use it all up.
int Sync(EvtLogContext *c, const std::string &tag, Clock::time_point deadline, Log &log) {
  int result = 0;
  for (int seq = 0; seq == 0 || Before(deadline); ++seq) {
    const int32_t r = Write(c, tag, seq);
    if (r == EDBERR_OK) {
      log.Line("ok " + std::to_string(seq));
    } else if (r == EDBERR_FAILED) {
      log.Line("busy " + std::to_string(seq));  // told so: nothing stored
    } else {
      log.Line("fail " + std::to_string(seq) + " " + std::to_string(r));
      result = 3;
    }
  }
  return result;
}

int Async(EvtLogContext *c, const std::string &tag, Clock::time_point deadline, Log &log) {
  int result = 0;
  for (int seq = 0; Before(deadline); ++seq) {
    const int32_t r = Write(c, tag, seq);
    if (r == EDBERR_OK) {
      log.Line("queued " + std::to_string(seq));
    } else {
      log.Line("fail " + std::to_string(seq) + " " + std::to_string(r));
      result = 3;
    }
    if (seq % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return result;
}

int Burst(EvtLogContext *c, const std::string &tag, int count, Log &log) {
  for (int seq = 0; seq < count; ++seq) {
    const int32_t r = Write(c, tag, seq);
    if (r != EDBERR_OK) {
      log.Line("fail " + std::to_string(seq) + " " + std::to_string(r));
      return 3;
    }
    log.Line("queued " + std::to_string(seq));
  }
  log.Line("closing");
  return 0;
}

// What a reader must never see: an event of ours without its four
// parameters, or parameters without their event.
int Reader(EvtLogContext *c, Clock::time_point deadline, Log &log) {
  int result = 0, reads = 0;
  Rows rows;
  auto check = [&](const std::u16string &sql, auto &&ok) {
    const int32_t r = Query(c, sql, rows);
    if (r != EDBERR_OK || !ok()) {
      log.Line("fail " + kelm::Utf16ToUtf8(sql) + " " + std::to_string(r));
      result = 3;
    }
  };
  while (Before(deadline)) {
    check(u"select EventsId, SourceId, TypeId, Type, Date, Msg from Events order by EventsId desc limit 20;",
          [&] { return rows.values.size() <= 20; });
    check(u"select EventId, count(*) from Params group by EventId having count(*) <> 4;",
          [&] { return rows.values.empty(); });
    check(u"select count(*) from Params where EventId not in (select EventsId from Events);",
          [&] { return rows.values.size() == 1 && rows.values[0][0] == "0"; });
    check(u"select (select count(*) from Events where Msg = 950) - (select count(distinct EventId) from Params);",
          [&] { return rows.values.size() == 1 && rows.values[0][0] == "0"; });
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  log.Line("reads " + std::to_string(reads));
  return result;
}

int Limits(EvtLogContext *c, Clock::time_point deadline, Log &log) {
  int result = 0;
  Rows rows;
  while (Before(deadline)) {
    const int32_t checked = api.execSql(c, Api(u"check limits"), nullptr, nullptr);
    if (checked != EDBERR_OK) {
      log.Line("fail check limits " + std::to_string(checked));
      result = 3;
    }
    // Some removable events, with their tags and numbers.
    if (Query(c, u"select p.EventId, p.Value, q.Value from Params p join Params q on q.EventId = p.EventId "
                 u"join Params k on k.EventId = p.EventId where p.SortNumber = 0 and q.SortNumber = 1 and "
                 u"k.SortNumber = 3 and k.Value = 'removable' limit 5;",
              rows) != EDBERR_OK) {
      log.Line("fail select removable");
      result = 3;
    }
    if (!rows.values.empty()) {
      std::string list;
      for (const auto &row : rows.values) list += row[0] + ";";
      const int32_t removed = api.execSql(c, Api(u"remove events:" + kelm::Utf8ToUtf16(list)), nullptr, nullptr);
      if (removed != EDBERR_OK) {
        log.Line("fail remove events " + std::to_string(removed));
        result = 3;
      } else {
        for (const auto &row : rows.values) log.Line("removed " + row[1] + " " + row[2]);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return result;
}

// How a neighbour program reads: its busy time-out (none: 0) and its read
// transactions.
struct Neighbour {
  int busyTimeoutMs, holdMs, pauseMs;
};

int ReadBeside(const std::string &folder, const Neighbour &n, Clock::time_point deadline, Log &log) {
  const std::filesystem::path dir(kelm::Utf8ToUtf16(folder));
  kelm::test::DirectSqlite sqlite((dir / kelm::platform::SqliteLibraryFileName()).u16string(),
                                  (dir / "EVENTDB" / "kelmevent.db").u16string());
  if (!sqlite.ok() || !sqlite.Run("PRAGMA busy_timeout = " + std::to_string(n.busyTimeoutMs) + ";")) {
    log.Line("fail sqlite");
    return 3;
  }
  int held = 0, refused = 0;
  kelm::test::DirectSqlite::Rows rows;
  while (Before(deadline)) {
    rows.clear();
    if (sqlite.Run("BEGIN; SELECT count(*) FROM Events;", &rows)) {
      ++held;
      std::this_thread::sleep_for(std::chrono::milliseconds(n.holdMs));
    } else {
      ++refused;  // the library's commit held the file longer than our time-out
    }
    if (!sqlite.Run("COMMIT;")) sqlite.Run("ROLLBACK;");
    std::this_thread::sleep_for(std::chrono::milliseconds(n.pauseMs));
  }
  log.Line("held " + std::to_string(held) + " refused " + std::to_string(refused));
  return 0;
}

int LockWait(EvtLogContext *c, Clock::time_point deadline, Log &log) {
  int result = 0, reads = 0;
  double longest = 0;
  Rows rows;
  while (Before(deadline)) {
    const auto start = Clock::now();
    const int32_t r = Query(c, u"select max(EventsId) from Events;", rows);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++reads;
    if (r != EDBERR_OK) {
      log.Line("fail " + std::to_string(r));
      result = 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  log.Line("longest " + std::to_string(static_cast<int>(longest)) + " reads " + std::to_string(reads));
  return result;
}

Log *holdLog = nullptr;

int32_t KELM_CALL HoldForever(int32_t, KELM_WCHAR **, void *) {
  holdLog->Line("holding");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int Hold(EvtLogContext *c, Log &log) {
  holdLog = &log;
  api.execSql(c,
           Api(u"begin; insert into Events (SourceId, TypeId, Type, Date, Msg) values (100, 0, 1, 0, 950);"
               u"insert into Params (EventId, SortNumber, Value) values (last_insert_rowid(), 0, 'held');"
               u"select 1;"),
           HoldForever, nullptr);
  return 3;  // never returns
}

}  // namespace

int FullDisk(EvtLogContext *c, const std::string &folder, int count, Log &log) {
  const std::filesystem::path db = std::filesystem::path(kelm::Utf8ToUtf16(folder)) / "EVENTDB" / "kelmevent.db";
  int seq = 0, result = 0;
  auto write = [&](bool mustStore) {
    const int32_t r = Write(c, "f0", seq);
    log.Line((r == EDBERR_OK ? "ok " : "full ") + std::to_string(seq) + (r == EDBERR_OK ? "" : " " + std::to_string(r)));
    if (mustStore && r != EDBERR_OK) result = 3;
    ++seq;
    return r == EDBERR_OK;
  };
  for (int i = 0; i < count; ++i) write(true);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(db, ec);
  if (ec || !kelm::test::LimitFileSize(size + 16384)) {
    log.Line("unlimited");
    return 4;
  }
  log.Line("limited " + std::to_string(size + 16384));
  for (int failures = 0, attempts = 0; failures < 10 && attempts < 5000; ++attempts)
    failures = write(false) ? 0 : failures + 1;
  kelm::test::LimitFileSize(0);
  log.Line("room");
  for (int i = 0; i < count; ++i) write(true);
  return result;
}

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: kelm_reliability_worker KIND FOLDER ID SECONDS LOG [COUNT]\n");
    return 1;
  }
  const std::string kind = argv[1];
  const std::string tag = std::string(1, kind[0]) + argv[3];
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(std::atof(argv[4]) * 1000));
  const int count = argc > 6 ? std::atoi(argv[6]) : 0;
  Log log(argv[5]);
  if (!log.ok()) return 2;
  // The neighbours are other programs: they do not load the library.
  if (kind == "foreign") return ReadBeside(argv[2], {0, 1000, 1000}, deadline, log);
  if (kind == "viewer") return ReadBeside(argv[2], {1000, 150, 500}, deadline, log);
  if (!Bind(argv[2], api)) return 2;

  const bool async = kind == "async" || kind == "burst";
  EvtLogContext *c = nullptr;
  const int32_t opened = api.open3(&c, 100, async ? 1 : 0);
  if (opened != EDBERR_OK) {
    log.Line("fail open " + std::to_string(opened));
    return 2;
  }
  int result = 1;
  if (kind == "sync") result = Sync(c, tag, deadline, log);
  if (kind == "async") result = Async(c, tag, deadline, log);
  if (kind == "burst") result = Burst(c, tag, count, log);
  if (kind == "reader") result = Reader(c, deadline, log);
  if (kind == "limits") result = Limits(c, deadline, log);
  if (kind == "hold") result = Hold(c, log);
  if (kind == "lockwait") result = LockWait(c, deadline, log);
  if (kind == "fulldisk") result = FullDisk(c, argv[2], count, log);
  const int32_t closed = api.close(&c);
  log.Line("closed " + std::to_string(closed));
  return closed == EDBERR_OK ? result : 3;
}
