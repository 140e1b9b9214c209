// One open context of the library: opened for a source in either mode, with
// the global options passed through KelmEvtLog_SetConfig, closed again when
// the object goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "library.h"

namespace kelmlog {

// Where the database and the INI file are; empty for the library's defaults.
struct Locations {
  std::u16string dbPath;
  std::u16string iniPath;
};

// One result row: a value per column, none for SQL NULL.
using Row = std::vector<std::optional<std::u16string>>;

class EventLog {
 public:
  // Opens a context for source; throws Failure with the library's result code.
  EventLog(const Library &library, const Locations &where, int32_t source, bool async);
  ~EventLog();
  EventLog(const EventLog &) = delete;
  EventLog &operator=(const EventLog &) = delete;

  EvtLogContext *context() const { return context_; }

  // Runs SQL or a command through KelmEvtLog_ExecSQLQuery and returns the rows.
  // Throws Failure when the library reports a failure.
  std::vector<Row> Query(const std::u16string &sql) const;
  // The same, returning the library's result code instead of throwing.
  int32_t TryQuery(const std::u16string &sql, std::vector<Row> &rows) const;

  // A Failure carrying the library's result code and message.
  Failure LibraryFailure(const std::string &what, int32_t code) const;

 private:
  const Library &library_;
  EvtLogContext *context_ = nullptr;
};

// Reads the first column of the first row as a number; 0 when there is none.
int64_t FirstNumber(const std::vector<Row> &rows);

// A value of a row as a number; 0 for NULL or text that is no number.
int64_t AsNumber(const std::optional<std::u16string> &value);

}  // namespace kelmlog
