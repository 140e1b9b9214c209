/*
 * Holds one library context for the life of an object: the constructor opens it, queries run
 * through it and the destructor closes it. Query calls TryQuery, which hands CollectRow to the
 * library to copy each row into a vector, and turns a bad result code into a Failure. AsNumber and
 * FirstNumber read the copied text as integers.
 */
#include "event_log.h"

#include <new>

#include "common/text.h"
#include "errors.h"

namespace kelmlog {
namespace {

// The pointer is valid only while text lives; a temporary argument lasts until the end of the
// calling statement, which covers the library call.
const KELM_WCHAR *Api(const std::u16string &text) { return reinterpret_cast<const KELM_WCHAR *>(text.c_str()); }

// Row callback: copies every row. It must not throw into the library, so a
// failed allocation stops the query instead.
int32_t KELM_CALL CollectRow(int32_t columns, KELM_WCHAR **values, void *data) {
  auto *rows = static_cast<std::vector<Row> *>(data);
  try {
    Row row;
    row.reserve(columns > 0 ? static_cast<size_t>(columns) : 0);
    for (int32_t i = 0; i < columns; ++i) {
      // A null cell becomes nullopt, which keeps SQL NULL apart from an empty string.
      if (values && values[i])
        row.emplace_back(std::u16string(reinterpret_cast<const char16_t *>(values[i])));
      else
        row.emplace_back(std::nullopt);
    }
    rows->push_back(std::move(row));
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

EventLog::EventLog(const Library &library, const Locations &where, int32_t source, bool async)
    : library_(library) {
  const LibraryApi &api = library.api();
  const int32_t mode = async ? 1 : 0;
  const std::string opening = "cannot open the event log for source " + std::to_string(source);
  if (where.dbPath.empty() && where.iniPath.empty()) {
    const int32_t rc = api.open3(&context_, source, mode);
    if (rc != EDBERR_OK) throw LibraryFailure(opening, rc);
    return;
  }
  // The paths must be set between creating and opening the context: the
  // database path counts from the next open on.
  int32_t rc = api.init(&context_, source, mode);
  if (rc != EDBERR_OK) throw LibraryFailure(opening, rc);
  if (!where.iniPath.empty())
    rc = api.setConfig(context_, Api(u"set kelmwinini:" + where.iniPath));
  // Each step runs only while rc is still EDBERR_OK, so the first failure is the one reported.
  if (rc == EDBERR_OK && !where.dbPath.empty())
    rc = api.setConfig(context_, Api(u"set eventdb:" + where.dbPath));
  if (rc == EDBERR_OK) rc = api.open4(context_);
  if (rc != EDBERR_OK) {
    // The destructor does not run when a constructor throws, so the context is released here.
    api.done(&context_);
    throw LibraryFailure(opening, rc);
  }
}

EventLog::~EventLog() {
  if (context_) library_.api().close(&context_);
}

// Rows are appended without clearing the vector, and those collected before a failure stay in it.
int32_t EventLog::TryQuery(const std::u16string &sql, std::vector<Row> &rows) const {
  return library_.api().execSql(context_, Api(sql), &CollectRow, &rows);
}

std::vector<Row> EventLog::Query(const std::u16string &sql) const {
  std::vector<Row> rows;
  const int32_t rc = TryQuery(sql, rows);
  if (rc != EDBERR_OK) throw LibraryFailure("the query failed: " + kelm::Utf16ToUtf8(sql), rc);
  return rows;
}

Failure EventLog::LibraryFailure(const std::string &what, int32_t code) const {
  return Failure(code, what + ": " + library_.Message(code) + " (result " + std::to_string(code) + ")");
}

int64_t AsNumber(const std::optional<std::u16string> &value) {
  if (!value) return 0;
  // Unsigned arithmetic: digits beyond the range wrap instead of overflowing.
  uint64_t number = 0;
  size_t i = 0;
  const std::u16string &text = *value;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) i = 1;
  // Stops at the first character that is no digit: "12ab" reads as 12.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    number = number * 10 + static_cast<uint64_t>(text[i] - u'0');
  // For "-42" the loop gives 42, 0 - 42 wraps modulo 2^64, and the cast yields -42.
  return static_cast<int64_t>(negative ? 0 - number : number);
}

int64_t FirstNumber(const std::vector<Row> &rows) {
  if (rows.empty() || rows[0].empty()) return 0;
  return AsNumber(rows[0][0]);
}

}  // namespace kelmlog
