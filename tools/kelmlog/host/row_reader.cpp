#include "kelmlog/host/row_reader.h"

#include <exception>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "db/database.h"
#include "kelmlog/host/access_cause.h"
#include "kelmlog/host/default_database.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {

const KELM_WCHAR *Api(const std::u16string &text) { return reinterpret_cast<const KELM_WCHAR *>(text.c_str()); }

// What the row callback carries: the caller's handler, and an exception it
// threw, which must not cross the library's frames.
struct HandlerCall {
  const ValuesHandler *onRow;
  std::exception_ptr failure;
};

int32_t KELM_CALL PassRow(int32_t columns, KELM_WCHAR **values, void *data) {
  auto *call = static_cast<HandlerCall *>(data);
  try {
    const RowValues row{columns > 0 ? static_cast<size_t>(columns) : 0,
                        reinterpret_cast<const char16_t *const *>(values)};
    return (*call->onRow)(row) ? 0 : 1;
  } catch (...) {
    call->failure = std::current_exception();
    return 1;
  }
}

// What the library's result code of an open leaves unsaid: the text table's
// lack, or what stands in the way of writing the database (the library's
// open needs that right, for reading too).
std::string OpenFailureCause(const Library &library, const Locations &where, int32_t rc) {
  if (rc == EDBERR_LOADDATAFROMTXTRES) return " (the text table txtres.dll describes no message source for it)";
  if (rc == EDBERR_OK) return {};
  const std::u16string db = where.dbPath.empty() ? DefaultDatabasePath(library.folder()) : where.dbPath;
  const std::string cause = WriteAccessCause(db);
  return cause.empty() ? std::string() : " (" + cause + ")";
}

}  // namespace

EventLog::EventLog(const Library &library, const Locations &where, int32_t source, bool async)
    : library_(library) {
  const LibraryApi &api = library.api();
  const int32_t mode = async ? 1 : 0;
  const std::string opening = "cannot open the event log for source " + std::to_string(source);
  if (where.dbPath.empty() && where.iniPath.empty()) {
    const int32_t rc = api.open3(&context_, source, mode);
    if (rc != EDBERR_OK) throw LibraryFailure(opening + OpenFailureCause(library, where, rc), rc);
    return;
  }
  // The paths must be set between creating and opening the context: the
  // database path counts from the next open on.
  int32_t rc = api.init(&context_, source, mode);
  if (rc != EDBERR_OK) throw LibraryFailure(opening + OpenFailureCause(library, where, rc), rc);
  if (!where.iniPath.empty())
    rc = api.setConfig(context_, Api(u"set kelmwinini:" + where.iniPath));
  if (rc == EDBERR_OK && !where.dbPath.empty())
    rc = api.setConfig(context_, Api(u"set eventdb:" + where.dbPath));
  if (rc == EDBERR_OK) rc = api.open4(context_);
  if (rc != EDBERR_OK) {
    api.done(&context_);
    throw LibraryFailure(opening + OpenFailureCause(library, where, rc), rc);
  }
}

EventLog::~EventLog() {
  if (context_) library_.api().close(&context_);
}

int32_t RowReader::StreamValues(const std::u16string &sql, const ValuesHandler &onRow) const {
  HandlerCall call{&onRow, nullptr};
  const int32_t rc = Execute(sql, &PassRow, &call);
  if (call.failure) std::rethrow_exception(call.failure);
  return rc;
}

int32_t RowReader::Stream(const std::u16string &sql, const RowHandler &onRow) const {
  Row row;
  return StreamValues(sql, [&](const RowValues &values) {
    row.clear();
    for (size_t i = 0; i < values.columns; ++i) {
      if (values[i])
        row.emplace_back(std::u16string(values[i]));
      else
        row.emplace_back(std::nullopt);
    }
    return onRow(row);
  });
}

int32_t RowReader::TryQuery(const std::u16string &sql, std::vector<Row> &rows) const {
  return Stream(sql, [&rows](const Row &row) {
    rows.push_back(row);
    return true;
  });
}

std::vector<Row> RowReader::Query(const std::u16string &sql) const {
  std::vector<Row> rows;
  const int32_t rc = TryQuery(sql, rows);
  if (rc != EDBERR_OK) throw LibraryFailure("the query failed: " + kelm::Utf16ToUtf8(sql), rc);
  return rows;
}

int32_t EventLog::Execute(const std::u16string &sql, QueryRowCallback callback, void *data) const {
  ForgetEngineMessage();
  return library_.api().execSql(context_, Api(sql), callback, data);
}

// The engine's message where the library printed one, else the code's.
Failure EventLog::LibraryFailure(const std::string &what, int32_t code) const {
  std::string cause = TakeEngineMessage();
  if (cause.empty()) cause = library_.Message(code);
  return Failure(code, what + ": " + cause + " (result " + std::to_string(code) + ")");
}

int64_t AsNumber(const std::optional<std::u16string> &value) { return AsNumber(value ? value->c_str() : nullptr); }

int64_t AsNumber(const char16_t *text) {
  if (!text) return 0;
  // Unsigned arithmetic: digits beyond the range wrap instead of overflowing.
  uint64_t number = 0;
  const bool negative = *text == u'-';
  if (negative) ++text;
  for (; *text >= u'0' && *text <= u'9'; ++text) number = number * 10 + static_cast<uint64_t>(*text - u'0');
  return static_cast<int64_t>(negative ? 0 - number : number);
}

std::string AsText(const std::optional<std::u16string> &value) {
  return value ? kelm::Utf16ToUtf8(*value) : std::string();
}

int64_t FirstNumber(const std::vector<Row> &rows) {
  if (rows.empty() || rows[0].empty()) return 0;
  return AsNumber(rows[0][0]);
}

}  // namespace kelmlog
