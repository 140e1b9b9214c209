#include "kelmlog/host/read_only_reader.h"

#include <optional>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/modules.h"

namespace kelmlog {
namespace {

// Holds the database's named lock for one call.
class LockHold {
 public:
  explicit LockHold(kelm::platform::NamedLockHandle lock)
      : lock_(lock), held_(kelm::platform::AcquireNamedLock(lock)) {}
  ~LockHold() {
    if (held_) kelm::platform::ReleaseNamedLock(lock_);
  }
  LockHold(const LockHold &) = delete;
  LockHold &operator=(const LockHold &) = delete;
  bool held() const { return held_; }

 private:
  kelm::platform::NamedLockHandle lock_;
  bool held_;
};

// sqlite3_open_v2's flag for a connection that only reads.
constexpr int kSqliteOpenReadOnly = 0x00000001;

// How long a call without the lock waits for a writer's own lock of the
// file: a writer's longest unit of work, a compaction of a large file,
// takes seconds.
constexpr char16_t kBusyWaitWithoutLock[] = u"pragma busy_timeout = 10000;";

// The connection of one call. Without the cross-process lock it is opened
// for reading only where the engine can (nothing is ever made beside the
// file), and waits for the engine's own lock of the file held by a writer.
class Connection {
 public:
  Connection(kelm::EvtDatabase &db, bool withoutLock, SqliteOpenV2 openReadOnly) : db_(db) {
    kelm::sqlite3_handle *connection = nullptr;
    const int rc = withoutLock && openReadOnly
                       ? openReadOnly(kelm::Utf16ToUtf8(db.path).c_str(), &connection, kSqliteOpenReadOnly, nullptr)
                       : db.entryPoints.open16(db.path, &connection);
    if (rc != 0 && connection) db.entryPoints.close(connection);
    db.connection = rc == 0 ? connection : nullptr;
    if (!db.connection) return;
    // A safeguard only: the reader's own statements do not write.
    static_cast<void>(kelm::ExecuteStatement(&db, u"pragma query_only = 1;", nullptr, nullptr));
    if (withoutLock) static_cast<void>(kelm::ExecuteStatement(&db, kBusyWaitWithoutLock, nullptr, nullptr));
  }
  ~Connection() {
    if (db_.connection) db_.entryPoints.close(db_.connection);
    db_.connection = nullptr;
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  bool ok() const { return db_.connection != nullptr; }

 private:
  kelm::EvtDatabase &db_;
};

std::string EngineMessage(kelm::EvtDatabase &db) {
  int32_t code = 0;
  kelm::WChar message[kelm::kPathChars] = {};
  if (!kelm::GetLastDbError(&db, &code, message, kelm::kPathChars)) return {};
  return kelm::Utf16ToUtf8(message);
}

// The core hands rows over in its own type of UTF-16 unit; the callback
// takes the public header's, which has the same size.
struct ApiRows {
  QueryRowCallback callback;
  void *data;
};

int32_t ToApiRow(int32_t columns, kelm::WChar **values, void *data) {
  auto *rows = static_cast<ApiRows *>(data);
  return rows->callback(columns, reinterpret_cast<KELM_WCHAR **>(values), rows->data);
}

}  // namespace

// The lock where it can be taken, then (the engine would create a missing
// file) the connection.
struct ReadOnlyReader::Held {
  explicit Held(const ReadOnlyReader &reader) : hold(reader.db_.mutex) {
    kelm::EvtDatabase &db = reader.db_;
    if (!hold.held()) reader.withoutLock_ = true;
    if (!kelm::platform::FileExists(db.path)) {
      why = "the file is gone";
      return;
    }
    connection.emplace(db, !hold.held(), reader.openReadOnly_);
  }
  bool ok() const { return connection && connection->ok(); }

  LockHold hold;
  std::optional<Connection> connection;
  const char *why = nullptr;  // what the engine cannot say
};

ReadOnlyReader::Session::Session(const ReadOnlyReader &reader) : reader_(reader) {
  reader_.session_ = std::make_unique<Held>(reader_);
}

ReadOnlyReader::Session::~Session() { reader_.session_.reset(); }

ReadOnlyReader::ReadOnlyReader(const Library &library, const std::u16string &dbPath)
    : library_(library), path_(dbPath) {
  const std::u16string sqlite = library.folder() + kelm::platform::SqliteLibraryFileName();
  // The lock lives beside the database, so the path must be known first.
  kelm::WCopy(db_.path, kelm::kPathChars, dbPath.c_str());
  if (kelm::BindSqlite(&db_, sqlite.c_str(), kelm::kDbMutexBaseName)) {
    ResolveReadOnlyOpen();
    return;
  }
  const bool noLock = db_.mutex == nullptr;
  static_cast<void>(kelm::UnbindSqlite(&db_));  // releases the lock handle
  // A lock that cannot be made here (no right to make it, a folder that
  // every account may write) is no reason not to read: the engine's own
  // locking of the file keeps a reader and the writers apart.
  if (!noLock || !kelm::BindSqliteWithoutLock(&db_, sqlite.c_str())) {
    static_cast<void>(kelm::UnbindSqlite(&db_));
    throw Failure(kExitUnavailable, "cannot load the SQLite library " + kelm::Utf16ToUtf8(sqlite));
  }
  withoutLock_ = true;
  ResolveReadOnlyOpen();
}

void ReadOnlyReader::ResolveReadOnlyOpen() {
  if (!kelm::platform::ResolveSymbol(db_.library, "sqlite3_open_v2", openReadOnly_)) openReadOnly_ = nullptr;
}

ReadOnlyReader::~ReadOnlyReader() { static_cast<void>(kelm::UnbindSqlite(&db_)); }

int32_t ReadOnlyReader::Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const {
  engineMessage_.clear();
  std::unique_ptr<Held> own;
  if (!session_) own = std::make_unique<Held>(*this);
  const Held &held = session_ ? *session_ : *own;
  if (!held.ok()) {
    if (held.why) engineMessage_ = held.why;
    return EDBERR_ENTERDB_FAILED;
  }
  ApiRows rows{callback, data};
  if (kelm::ExecuteStatement(&db_, sql.c_str(), &ToApiRow, &rows)) return EDBERR_OK;
  engineMessage_ = EngineMessage(db_);
  return EDBERR_UNSPECIFIED;
}

Failure ReadOnlyReader::LibraryFailure(const std::string &what, int32_t code) const {
  const std::string cause = engineMessage_.empty() ? library_.Message(code) : engineMessage_;
  return Failure(code, what + ": " + cause + " (result " + std::to_string(code) + ")");
}

}  // namespace kelmlog
