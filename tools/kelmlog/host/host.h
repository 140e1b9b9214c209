// What every command needs: the loaded library, where the database and INI
// file are, and the message templates of the sources.
#pragma once

#include <memory>
#include <string>

#include "kelmlog/catalog/message_catalog.h"
#include "kelmlog/host/library.h"
#include "kelmlog/host/row_reader.h"

namespace kelmlog {

// The options before the command, which every command takes.
struct GlobalOptions {
  std::string db;   // --db: the database file
  std::string ini;  // --ini: the suite's INI file
  std::string dir;  // --dir: the library's folder
};

class Host {
 public:
  // Loads the library from --dir, or from kelmlog's own folder. Throws
  // Failure for paths that do not fit the library's fields or a library that
  // cannot be loaded.
  explicit Host(const GlobalOptions &global);

  const Library &library() const { return library_; }
  const Locations &locations() const { return locations_; }
  MessageCatalog &catalog() { return catalog_; }
  // The INI file whose limits apply: --ini, or the library's own in its
  // default data directory (beside it unless the build names a folder).
  std::u16string IniPath() const;

  // For the reading commands: a context of source 0 (never registered),
  // writing in the caller's thread; with --db, only after the file has
  // been checked (database_check.h), and for a read-only file, one of
  // version 3, or one whose lock this account cannot take, a reader that
  // changes nothing instead. Without --db the library's own database is
  // read so too where the library's open fails for want of the right to
  // write it. A reading command never creates, upgrades or replaces a
  // database, and never needs the right to write it.
  std::unique_ptr<RowReader> OpenForReading();
  // For verify: with --db, after the checks of the file, always the reader
  // that changes nothing (the library's open replaces a file that the
  // engine rejects).
  std::unique_ptr<RowReader> OpenForChecking();
  // For check-limits and remove: a context as above, on a checked file.
  std::unique_ptr<EventLog> OpenForMaintenance();
  std::unique_ptr<EventLog> OpenForWriting(int32_t source, bool async);

 private:
  // The reading of a file named by its path, as above.
  std::unique_ptr<RowReader> OpenFileForReading(const std::u16string &path);

  Locations locations_;
  Library library_;
  MessageCatalog catalog_;
};

}  // namespace kelmlog
