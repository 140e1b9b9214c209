// The reference measurements: the same storage work done directly with
// SQLite, the prepared-statement floor, and the submission floor
// (allocate, copy, push under a mutex), with and without the formatting of
// the insert values that the library does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/text.h"
#include "sqlite_api.h"

namespace kelm::bench {

// Creates the library's tables, its version row and the indexes it adds at
// open in a new database file.
bool CreateSchema(const SqliteApi &api, const std::filesystem::path &path);

// The event's statements as text, run on an open connection (no transaction):
// the Types look-up (and insert when missing), the Events insert, one Params
// insert per value, as the library builds them.
bool StoreEventAsText(const SqliteApi &api, SqliteConnection &db, int64_t eventDate);

// A synchronous write done directly: open, BEGIN, the statements above,
// COMMIT, close.
bool StoreEventOwnConnection(const SqliteApi &api, const std::filesystem::path &path);

// A batch done directly: open, BEGIN, count events as text, COMMIT, close.
bool StoreBatchAsText(const SqliteApi &api, const std::filesystem::path &path, int32_t count);

// BEGIN, count events as text, COMMIT on an open connection.
bool StoreEventsCommitted(const SqliteApi &api, SqliteConnection &db, int32_t count);

// The floor: one connection, prepared statements, all events of a call in
// one transaction.
class PreparedStore {
 public:
  PreparedStore(const SqliteApi &api, const std::filesystem::path &path);
  bool ok() const;
  // Stores count events dated firstDate, firstDate + dateStep, ... in one
  // transaction.
  bool StoreEvents(int32_t count, int32_t firstDate, int32_t dateStep);

 private:
  bool StoreOne(int32_t eventDate);

  const SqliteApi &api_;
  SqliteConnection db_;
  SqliteStatement selectType_;
  SqliteStatement insertType_;
  SqliteStatement insertEvent_;
  SqliteStatement insertParam_;
};

// Opens the database, stores count events with PreparedStore, closes it.
bool StorePrepared(const SqliteApi &api, const std::filesystem::path &path, int32_t count,
                   int32_t firstDate, int32_t dateStep);

// The number of rows of Events; -1 when it cannot be read.
int64_t CountEvents(const SqliteApi &api, const std::filesystem::path &path);

// Reads all rows of a query with sqlite3_exec and a UTF-8 callback that
// touches every value; returns the row count, or -1.
int64_t ReadAllUtf8(const SqliteApi &api, const std::filesystem::path &path, const char *sql);
// The same, with every value converted to UTF-16 into buffers reused from
// row to row: what a perfect UTF-16 delivery of sqlite3_exec's rows costs.
int64_t ReadAllUtf16(const SqliteApi &api, const std::filesystem::path &path, const char *sql);

// The submission floor: a queue of items like the library's, newest first,
// guarded by a mutex. Each push allocates the item and a copy of the
// parameter list, copies it, and prepends under the lock.
class QueueFloor {
 public:
  QueueFloor() = default;
  ~QueueFloor() { Clear(); }
  QueueFloor(const QueueFloor &) = delete;
  QueueFloor &operator=(const QueueFloor &) = delete;

  bool Push(const WChar *paramList, int64_t eventDate);
  // Push after formatting the insert values through the placeholder list,
  // with the formatter the library uses, into a buffer on the stack.
  bool FormatAndPush(int64_t eventDate);
  // Push after composing the list by hand (two copies and a number's
  // digits): the floor of any formatting.
  bool LeanFormatAndPush(int64_t eventDate);
  void Clear();

 private:
  struct Item {
    int32_t fennId, eventType, action, messageId;
    int64_t eventDate;
    WChar *paramList;
    Item *next;
  };
  std::mutex lock_;
  Item *head_ = nullptr;
};

}  // namespace kelm::bench
