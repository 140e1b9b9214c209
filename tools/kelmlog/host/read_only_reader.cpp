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

// The connection of one call.
class Connection {
 public:
  explicit Connection(kelm::EvtDatabase &db) : db_(db) {
    kelm::sqlite3_handle *connection = nullptr;
    const int rc = db.entryPoints.open16(db.path, &connection);
    if (rc != 0 && connection) db.entryPoints.close(connection);
    db.connection = rc == 0 ? connection : nullptr;
    // A safeguard only: the reader's own statements do not write.
    if (db.connection)
      static_cast<void>(kelm::ExecuteStatement(&db, u"pragma query_only = 1;", nullptr, nullptr));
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

// The lock, then (the engine would create a missing file) the connection.
struct ReadOnlyReader::Held {
  explicit Held(kelm::EvtDatabase &db) : hold(db.mutex) {
    if (!hold.held()) return;
    if (!kelm::platform::FileExists(db.path)) {
      why = "the file is gone";
      return;
    }
    connection.emplace(db);
  }
  bool ok() const { return connection && connection->ok(); }

  LockHold hold;
  std::optional<Connection> connection;
  const char *why = nullptr;  // what the engine cannot say
};

ReadOnlyReader::Session::Session(const ReadOnlyReader &reader) : reader_(reader) {
  reader_.session_ = std::make_unique<Held>(reader_.db_);
}

ReadOnlyReader::Session::~Session() { reader_.session_.reset(); }

ReadOnlyReader::ReadOnlyReader(const Library &library, const std::u16string &dbPath)
    : library_(library), path_(dbPath) {
  const std::u16string sqlite = library.folder() + kelm::platform::SqliteLibraryFileName();
  // The lock lives beside the database, so the path must be known first.
  kelm::WCopy(db_.path, kelm::kPathChars, dbPath.c_str());
  if (!kelm::BindSqlite(&db_, sqlite.c_str(), kelm::kDbMutexBaseName)) {
    const bool noLock = db_.mutex == nullptr;
    const bool untrusted = db_.lockUntrusted != 0;
    static_cast<void>(kelm::UnbindSqlite(&db_));  // releases the lock handle
    if (untrusted)
      throw Failure(EDBERR_NOWRITEACCESSTODB, "the lock of " + kelm::Utf16ToUtf8(dbPath) +
                                                " cannot be placed safely: its folder may be written by every account");
    if (noLock) throw Failure(EDBERR_ENTERDB_FAILED, "cannot make the lock of " + kelm::Utf16ToUtf8(dbPath));
    throw Failure(kExitUnavailable, "cannot load the SQLite library " + kelm::Utf16ToUtf8(sqlite));
  }
}

ReadOnlyReader::~ReadOnlyReader() { static_cast<void>(kelm::UnbindSqlite(&db_)); }

int32_t ReadOnlyReader::Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const {
  engineMessage_.clear();
  std::unique_ptr<Held> own;
  if (!session_) own = std::make_unique<Held>(db_);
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
