// Where kelmlog's SQL runs: one open context of the library (opened for a
// source in either mode, with the global options passed through
// KelmEvtLog_SetConfig, closed again when the object goes), or for a file
// that the library's open would change, a read-only connection of its own
// (read_only_reader.h). Both hand the rows over as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog/host/library.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {

// Where the database and the INI file are; empty for the library's defaults.
struct Locations {
  std::u16string dbPath;
  std::u16string iniPath;
};

// One result row: a value per column, none for SQL NULL.
using Row = std::vector<std::optional<std::u16string>>;

// Takes each row as it comes; false stops the statement.
using RowHandler = std::function<bool(const Row &)>;

// One result row as the library hands it over: a value per column, null for
// SQL NULL, valid only during the call.
struct RowValues {
  size_t columns = 0;
  const char16_t *const *values = nullptr;  // may be null: every value NULL

  const char16_t *operator[](size_t i) const { return values ? values[i] : nullptr; }
};
using ValuesHandler = std::function<bool(const RowValues &)>;

class RowReader {
 public:
  virtual ~RowReader() = default;

  // Runs SQL (or one of the library's commands) as one unit of work under
  // the database's lock, handing each row to onRow. Returns the library's
  // result code; an exception of onRow stops the statement and is thrown
  // again once the call has returned.
  int32_t Stream(const std::u16string &sql, const RowHandler &onRow) const;
  // The same without copying the values.
  int32_t StreamValues(const std::u16string &sql, const ValuesHandler &onRow) const;
  // The same, collecting the rows (for results of a bounded size).
  int32_t TryQuery(const std::u16string &sql, std::vector<Row> &rows) const;
  // Collects the rows; throws Failure when the library reports a failure.
  std::vector<Row> Query(const std::u16string &sql) const;

  // A Failure carrying the result code, its message and, where there is
  // one, the engine's.
  virtual Failure LibraryFailure(const std::string &what, int32_t code) const = 0;

 protected:
  // One call with the raw row callback.
  virtual int32_t Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const = 0;
};

class EventLog : public RowReader {
 public:
  // Opens a context for source; throws Failure with the library's result code.
  EventLog(const Library &library, const Locations &where, int32_t source, bool async);
  ~EventLog() override;
  EventLog(const EventLog &) = delete;
  EventLog &operator=(const EventLog &) = delete;

  EvtLogContext *context() const { return context_; }

  Failure LibraryFailure(const std::string &what, int32_t code) const override;

 protected:
  int32_t Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const override;

 private:
  const Library &library_;
  EvtLogContext *context_ = nullptr;
};

// Reads the first column of the first row as a number; 0 when there is none.
int64_t FirstNumber(const std::vector<Row> &rows);

// A value of a row as a number; 0 for NULL or text that is no number.
int64_t AsNumber(const std::optional<std::u16string> &value);
int64_t AsNumber(const char16_t *value);

// A value of a row as UTF-8; empty for NULL.
std::string AsText(const std::optional<std::u16string> &value);

}  // namespace kelmlog
