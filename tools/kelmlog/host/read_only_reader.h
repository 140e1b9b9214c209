// A read-only reader of an event database, for files that the library's own
// open would change (it clears a read-only attribute, upgrades an older
// version in place, and replaces a file it rejects), for files that this
// account may read but not write, and for the checks made before any open:
// the SQLite library beside the event logger library is bound through the
// core's binding, and each call, under the database's named lock as the
// library's own, opens the file (a read-only file for reading only), refuses
// writes on the connection (query_only) and closes it again, so that a file
// replaced meanwhile is read anew. Where the lock cannot be made or taken by
// this account (no right to make its file, a folder that every account may
// write), a call reads without it: the engine's own locking of the file
// keeps it apart from the writers, and the connection is opened for reading
// only, so that nothing is made beside the file.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "kelmlog/host/row_reader.h"

namespace kelmlog {

// sqlite3_open_v2, which opens a file for reading only.
using SqliteOpenV2 = int (*)(const char *filename, kelm::sqlite3_handle **db, int flags, const char *vfs);

class ReadOnlyReader : public RowReader {
 public:
  // Throws Failure when SQLite cannot be loaded or the file not opened.
  ReadOnlyReader(const Library &library, const std::u16string &dbPath);
  ~ReadOnlyReader() override;
  ReadOnlyReader(const ReadOnlyReader &) = delete;
  ReadOnlyReader &operator=(const ReadOnlyReader &) = delete;

  Failure LibraryFailure(const std::string &what, int32_t code) const override;

  // True once a call has read without the cross-process lock.
  bool readsWithoutLock() const { return withoutLock_; }

  // While a session lives, the reader's calls share one hold of the lock
  // and one connection (for a few short calls in a row, such as the checks
  // of a file), instead of opening the file for each.
  class Session {
   public:
    explicit Session(const ReadOnlyReader &reader);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

   private:
    const ReadOnlyReader &reader_;
  };

 protected:
  int32_t Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const override;

 private:
  void ResolveReadOnlyOpen();

  const Library &library_;
  std::u16string path_;
  SqliteOpenV2 openReadOnly_ = nullptr;  // where the library has it
  mutable bool withoutLock_ = false;
  mutable kelm::EvtDatabase db_{};
  mutable std::string engineMessage_;  // of the last failed call
  struct Held;                         // the lock and the connection of one call or session
  mutable std::unique_ptr<Held> session_;
};

}  // namespace kelmlog
