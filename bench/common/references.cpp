/*
 * Does the library's storage and queueing work by hand, so that its times have something to be
 * held against. The text path builds each statement anew and runs it through Exec, while
 * PreparedStore binds values to statements compiled once; both look up the type, insert the event,
 * then its three parameters, and wrap the events of a call in one transaction. The readers run a
 * query through a row callback that touches the values, with or without conversion to UTF-16.
 * QueueFloor leaves SQLite out and measures only formatting, allocation and a push under a lock.
 * Failures come back as false or -1.
 */
#include "references.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/insert_format.h"
#include "workload.h"

namespace kelm::bench {
namespace {

// Run in this order by CreateSchema: the version row, the indexes and the trigger need their
// tables to exist. The trigger deletes an event's parameters along with the event, so deleting
// from Events alone leaves no orphans in Params.
const char *const kSchema[] = {
    "create table Events(EventsId integer primary key, SourceId int, TypeId int, Type int, "
    "Date int, Msg int);",
    "create table Sources(SourceId integer primary key, Source int);",
    "create table Types(TypeId integer primary key, SourceId int, Name int);",
    "create table Params(ParamId integer primary key, EventId int, SortNumber int, Value text);",
    "create table General(Key txt, Value text);",
    "insert into General (Key, Value) values ('Version', '4');",
    // What the library adds at open.
    "create index EventsByDate on Events(Date);",
    "create index ParamsByEvent on Params(EventId);",
    "create trigger ParamsGoWithTheirEvent after delete on Events "
    "begin delete from Params where EventId = old.EventsId; end;",
};

// Exec callback; data must point to an int64_t. It is left as it was when there is no row or the
// value is NULL, so callers preset it to -1 to tell that case. With several rows the last one
// stays. Returning 0 lets sqlite3_exec go on to the next row.
int FirstColumnAsNumber(void *data, int columns, char **values, char **) {
  if (columns > 0 && values[0]) *static_cast<int64_t *>(data) = ParseDecimal(values[0]);
  return 0;
}

// Returns the TypeId, or -1 when a statement fails. The look-up relies on TypeId being the first
// column of Types, since the callback reads only that one. Within StoreEventsCommitted the write
// lock is already held, so no other connection can add the same type between the look-up and the
// insert.
int64_t LookUpOrAddType(const SqliteApi &api, SqliteConnection &db) {
  char sql[128];
  std::snprintf(sql, sizeof sql, "select * from Types where SourceId=%d and Name=%d;", kSource,
                kAction);
  int64_t id = -1;
  if (!db.Exec(sql, FirstColumnAsNumber, &id)) return -1;
  if (id != -1) return id;
  std::snprintf(sql, sizeof sql, "insert into Types (SourceId, Name) values (%d, %d);", kSource,
                kAction);
  if (!db.Exec(sql)) return -1;
  return api.last_insert_rowid(db.get());
}

bool InsertParam(SqliteConnection &db, int64_t eventId, int sortNumber, const char *value) {
  char sql[1024];
  std::snprintf(sql, sizeof sql,
                "insert into Params (EventId, SortNumber, Value) values (%d, %d, '%s');",
                static_cast<int>(eventId), sortNumber, value);
  return db.Exec(sql);
}

// Reads the first byte of every value that isn't NULL into a running sum, so that the delivered
// text is really accessed; an empty string adds 0.
int TouchValues(void *data, int columns, char **values, char **) {
  auto *sum = static_cast<int64_t *>(data);
  for (int i = 0; i < columns; ++i)
    if (values[i]) *sum += static_cast<unsigned char>(values[i][0]);
  return 0;
}

struct ReadCount {
  int64_t rows = 0;
  int64_t touched = 0;
};

int CountAndTouch(void *data, int columns, char **values, char **names) {
  auto *count = static_cast<ReadCount *>(data);
  ++count->rows;
  return TouchValues(&count->touched, columns, values, names);
}

// UTF-8 to UTF-16 into out, whose storage is kept (invalid bytes become
// U+FFFD).
void DecodeInto(const char *text, std::u16string &out) {
  // Clearing keeps the string's capacity, so a later value of the same length or shorter needs no
  // allocation.
  out.clear();
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && more == 0) c = 0xFFFD;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0xFF;
    // Takes six bits from each continuation byte. The terminator is not a continuation byte, so a
    // sequence cut short by the end of the text stops here without reading past it.
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
    // Continuation bytes are still owed, so the sequence was incomplete.
    if (more > 0) c = 0xFFFD;
    // Code points above U+FFFF take two units. U+1F600 less 0x10000 is 0xF600; its upper bits give
    // 0x3D and its lower ten 0x200, hence D83D DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
}

struct Utf16Rows {
  int64_t rows = 0;
  int64_t touched = 0;
  std::vector<std::u16string> values;  // reused from row to row
};

int ConvertAndTouch(void *data, int columns, char **values, char **) {
  auto *read = static_cast<Utf16Rows *>(data);
  ++read->rows;
  // Grows to the widest row seen and never shrinks, so each column keeps its string and that
  // string's storage.
  if (read->values.size() < static_cast<size_t>(columns)) read->values.resize(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    // A NULL leaves the column's string from an earlier row in place, but that string is not
    // touched for this row.
    if (!values[i]) continue;
    DecodeInto(values[i], read->values[static_cast<size_t>(i)]);
    if (!read->values[static_cast<size_t>(i)].empty()) read->touched += read->values[static_cast<size_t>(i)][0];
  }
  return 0;
}

// Appends text at *at, keeping one unit for the terminator; false when it
// does not fit.
bool AppendUnits(WChar *&at, const WChar *end, const WChar *text) {
  for (; *text; ++text) {
    // The last place is kept free: with 260 units at most 259 are written. On failure the part
    // that did fit stays in the buffer and at points behind it.
    if (at + 1 >= end) return false;
    *at++ = *text;
  }
  return true;
}

// Exists to turn its arguments into the va_list the formatter takes. The compiler does not check
// them against the placeholder list, so their number, order and types must be kept in step with it
// by hand.
size_t FormatInserts(WChar *out, size_t capacity, ...) {
  va_list args;
  va_start(args, capacity);
  const size_t written = platform::FormatMessageFromString(PlaceholderList(), out, capacity, &args);
  va_end(args);
  return written;
}

}  // namespace

// Runs without a transaction, so each statement commits by itself and a failure leaves the earlier
// ones in the file. On a file that already has these tables the first statement fails.
bool CreateSchema(const SqliteApi &api, const std::filesystem::path &path) {
  SqliteConnection db(api, path.u16string());
  if (!db.ok()) return false;
  for (const char *sql : kSchema)
    if (!db.Exec(sql)) return false;
  char sql[128];
  std::snprintf(sql, sizeof sql, "insert into Sources (Source) values (%d);", kSource);
  return db.Exec(sql);
}

// Opens no transaction of its own: after a false, rows already inserted stay until the caller
// rolls back, as StoreEventsCommitted does.
bool StoreEventAsText(const SqliteApi &api, SqliteConnection &db, int64_t eventDate) {
  const int64_t typeId = LookUpOrAddType(api, db);
  if (typeId == -1) return false;
  char sql[160];
  std::snprintf(
      sql, sizeof sql,
      "insert into Events (SourceId, TypeId, Type, Date, Msg) values (%d, %d, %d, %lld, %d);",
      kSource, static_cast<int>(typeId), kEventType, static_cast<long long>(eventDate), kMessageId);
  if (!db.Exec(sql)) return false;
  // Must be read before the parameters go in, because each insert into Params changes the last row
  // id.
  const int64_t eventId = api.last_insert_rowid(db.get());
  char number[16];
  std::snprintf(number, sizeof number, "%u", kInsertBytes);
  return InsertParam(db, eventId, 0, kInsertFileUtf8) &&
         InsertParam(db, eventId, 1, kInsertArchiveUtf8) && InsertParam(db, eventId, 2, number);
}

bool StoreEventOwnConnection(const SqliteApi &api, const std::filesystem::path &path) {
  SqliteConnection db(api, path.u16string());
  return db.ok() && StoreEventsCommitted(api, db, 1);
}

bool StoreBatchAsText(const SqliteApi &api, const std::filesystem::path &path, int32_t count) {
  SqliteConnection db(api, path.u16string());
  return db.ok() && StoreEventsCommitted(api, db, count);
}

bool StoreEventsCommitted(const SqliteApi &api, SqliteConnection &db, int32_t count) {
  if (!db.Exec("BEGIN IMMEDIATE;")) return false;  // as the library takes the write lock
  // Read once, so all events of the batch carry the same date.
  const int64_t date = platform::CurrentTimeSeconds();
  for (int32_t i = 0; i < count; ++i) {
    if (!StoreEventAsText(api, db, date)) {
      db.Exec("ROLLBACK;");
      return false;
    }
  }
  return db.Exec("COMMIT;");
}

// Members are built in the order of their declaration, so db_ must stay declared before the
// statements compiled on it; they are also destroyed before it. The api is held by reference and
// must outlive the store.
PreparedStore::PreparedStore(const SqliteApi &api, const std::filesystem::path &path)
    : api_(api),
      db_(api, path.u16string()),
      selectType_(api, db_.get(), "select TypeId from Types where SourceId=?1 and Name=?2;"),
      insertType_(api, db_.get(), "insert into Types (SourceId, Name) values (?1, ?2);"),
      insertEvent_(
          api, db_.get(),
          "insert into Events (SourceId, TypeId, Type, Date, Msg) values (?1, ?2, ?3, ?4, ?5);"),
      insertParam_(api, db_.get(),
                   "insert into Params (EventId, SortNumber, Value) values (?1, ?2, ?3);") {}

bool PreparedStore::ok() const {
  return db_.ok() && selectType_.ok() && insertType_.ok() && insertEvent_.ok() && insertParam_.ok();
}

// Dates are computed in 32 bits, so the last one must fit: a count of 3 from 1000 in steps of 60
// gives 1000, 1060 and 1120. One failed event rolls back the whole call.
bool PreparedStore::StoreEvents(int32_t count, int32_t firstDate, int32_t dateStep) {
  if (!db_.Exec("BEGIN;")) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!StoreOne(firstDate + i * dateStep)) {
      db_.Exec("ROLLBACK;");
      return false;
    }
  }
  return db_.Exec("COMMIT;");
}

bool PreparedStore::StoreOne(int32_t eventDate) {
  sqlite3_stmt *select = selectType_.get();
  api_.bind_int(select, 1, kSource);
  api_.bind_int(select, 2, kAction);
  int typeId = -1;
  while (api_.step(select) == kSqliteRow) typeId = api_.column_int(select, 0);
  // A statement that has been stepped must be reset before it can be bound again for the next
  // event. The bound values survive the reset.
  api_.reset(select);
  if (typeId == -1) {
    sqlite3_stmt *insert = insertType_.get();
    api_.bind_int(insert, 1, kSource);
    api_.bind_int(insert, 2, kAction);
    const int rc = api_.step(insert);
    // The result was saved first, so the statement is reset on failure too.
    api_.reset(insert);
    if (rc != kSqliteDone) return false;
    typeId = static_cast<int>(api_.last_insert_rowid(db_.get()));
  }
  sqlite3_stmt *event = insertEvent_.get();
  const int values[] = {kSource, typeId, kEventType, eventDate, kMessageId};
  for (int i = 0; i < 5; ++i) api_.bind_int(event, i + 1, values[i]);
  const int rc = api_.step(event);
  api_.reset(event);
  if (rc != kSqliteDone) return false;
  const auto eventId = static_cast<int>(api_.last_insert_rowid(db_.get()));
  // Static because the text is bound without a copy and stays bound after this function returns.
  static const std::u16string number = u"48213";
  const WChar *params[] = {kInsertFile, kInsertArchive, number.c_str()};
  sqlite3_stmt *param = insertParam_.get();
  for (int i = 0; i < 3; ++i) {
    api_.bind_int(param, 1, eventId);
    api_.bind_int(param, 2, i);
    // The -1 makes SQLite read up to the terminator, and the null destructor tells it to use the
    // caller's memory as it stands.
    api_.bind_text16(param, 3, params[i], -1, nullptr);
    const int stepped = api_.step(param);
    api_.reset(param);
    if (stepped != kSqliteDone) return false;
  }
  return true;
}

bool StorePrepared(const SqliteApi &api, const std::filesystem::path &path, int32_t count,
                   int32_t firstDate, int32_t dateStep) {
  PreparedStore store(api, path);
  return store.ok() && store.StoreEvents(count, firstDate, dateStep);
}

int64_t CountEvents(const SqliteApi &api, const std::filesystem::path &path) {
  SqliteConnection db(api, path.u16string());
  int64_t count = -1;
  if (!db.ok() || !db.Exec("select count(*) from Events;", FirstColumnAsNumber, &count)) return -1;
  return count;
}

int64_t ReadAllUtf8(const SqliteApi &api, const std::filesystem::path &path, const char *sql) {
  SqliteConnection db(api, path.u16string());
  if (!db.ok()) return -1;
  ReadCount count;
  if (!db.Exec(sql, CountAndTouch, &count)) return -1;
  return count.rows;
}

int64_t ReadAllUtf16(const SqliteApi &api, const std::filesystem::path &path, const char *sql) {
  SqliteConnection db(api, path.u16string());
  if (!db.ok()) return -1;
  Utf16Rows read;
  if (!db.Exec(sql, ConvertAndTouch, &read)) return -1;
  return read.rows;
}

// Copies the list, so the caller's buffer may go out of scope at once. Both allocations and the
// copy come before the lock, which then covers only the two pointer changes. When memory runs out
// it returns false and the queue is unchanged.
bool QueueFloor::Push(const WChar *paramList, int64_t eventDate) {
  auto *item = new (std::nothrow)
      Item{kFennId, kEventType, kAction, kMessageId, eventDate, nullptr, nullptr};
  if (!item) return false;
  const size_t length = WLength(paramList);
  item->paramList = new (std::nothrow) WChar[length + 1];
  if (!item->paramList) {
    delete item;
    return false;
  }
  WCopy(item->paramList, length + 1, paramList);
  std::lock_guard<std::mutex> hold(lock_);
  item->next = head_;
  head_ = item;
  return true;
}

bool QueueFloor::FormatAndPush(int64_t eventDate) {
  WChar buffer[260];
  // A result of 0 units is taken as failure, and nothing is queued.
  if (FormatInserts(buffer, 260, kInsertFile, kInsertArchive, kInsertBytes) == 0) return false;
  return Push(buffer, eventDate);
}

bool QueueFloor::LeanFormatAndPush(int64_t eventDate) {
  WChar buffer[260];
  WChar digits[12];
  // Digits are written backwards from the terminator: 305 puts down 5, then 0, then 3, and d ends
  // on the 3. Twelve places hold the ten digits of the largest 32-bit number. The test on d makes
  // a zero come out as one digit.
  WChar *d = digits + 11;
  *d = 0;
  for (uint32_t n = kInsertBytes; d == digits + 11 || n; n /= 10) *--d = static_cast<WChar>(u'0' + n % 10);
  WChar *at = buffer;
  const WChar *end = buffer + 260;
  // Builds the values with a bar after each, the last included. The chain stops at the first piece
  // that doesn't fit, and the place AppendUnits keeps free still takes the terminator.
  const bool fits = AppendUnits(at, end, kInsertFile) && AppendUnits(at, end, u"|") &&
                    AppendUnits(at, end, kInsertArchive) && AppendUnits(at, end, u"|") &&
                    AppendUnits(at, end, d) && AppendUnits(at, end, u"|");
  *at = 0;
  return fits && Push(buffer, eventDate);
}

void QueueFloor::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  while (head_) {
    // Read before the item is deleted, as the link goes with it.
    Item *next = head_->next;
    delete[] head_->paramList;
    delete head_;
    head_ = next;
  }
}

}  // namespace kelm::bench
