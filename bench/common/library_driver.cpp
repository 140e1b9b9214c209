/*
 * Drives the library through its table of exports, as a host program would. Context walks through
 * init, optional configuration, open, close and done, and remembers how far it got so that the
 * destructor undoes just that. The free functions send a query or command through execSql on such
 * a context and gather the rows in callbacks, which receive their target through the data pointer.
 */
#include "library_driver.h"

#include <vector>

namespace kelm::bench {
namespace {

// Only the pointer type changes, no text is converted, so both character types must have the same
// size and encoding.
const KELM_WCHAR *Api(const WChar *text) { return reinterpret_cast<const KELM_WCHAR *>(text); }

struct ReadCount {
  int64_t rows = 0;
  int64_t touched = 0;
};

int32_t KELM_CALL CountAndTouch(int32_t columns, KELM_WCHAR **values, void *data) {
  auto *count = static_cast<ReadCount *>(data);
  ++count->rows;
  // Reading the first unit of every non-null value makes the callback use the memory it is handed.
  for (int32_t i = 0; i < columns; ++i)
    if (values[i]) count->touched += static_cast<uint16_t>(values[i][0]);
  return 0;
}

int32_t KELM_CALL CollectFirstColumn(int32_t columns, KELM_WCHAR **values, void *data) {
  auto *out = static_cast<std::vector<std::u16string> *>(data);
  const auto *value = columns > 0 ? reinterpret_cast<const WChar *>(values[0]) : nullptr;
  // A NULL or a row without columns adds an empty string, so the vector has one entry per row.
  out->push_back(value ? std::u16string(value) : std::u16string());
  return 0;
}

}  // namespace

Context::Context(const LibraryExports &lib, bool async) : lib_(lib) {
  openResult_ = lib_.init(&context_, kSource, async ? 1 : 0);
  if (openResult_ != 0) return;
  openResult_ = lib_.open4(context_);
  // Set only after a successful open, so that Close never calls close2 on a context that was
  // merely initialised.
  open_ = openResult_ == 0;
}

Context::Context(const LibraryExports &lib, bool async, const std::u16string &dbPath,
                 const std::u16string &iniPath)
    : lib_(lib) {
  openResult_ = lib_.init(&context_, kSource, async ? 1 : 0);
  if (openResult_ != 0) return;
  // Both settings must be made between init and open. The first one refused leaves its code in
  // openResult_ and the context unopened.
  const std::u16string commands[] = {u"set eventdb:" + dbPath, u"set kelmwinini:" + iniPath};
  for (const std::u16string &command : commands) {
    openResult_ = lib_.setConfig(context_, Api(command.c_str()));
    if (openResult_ != 0) return;
  }
  openResult_ = lib_.open4(context_);
  open_ = openResult_ == 0;
}

Context::~Context() {
  Close();
  // Also releases a context whose configuration or open failed.
  if (context_) lib_.done(&context_);
}

int32_t Context::Close() {
  if (!open_) return 0;
  // Cleared before the call, so a later Close or the destructor does not close twice; a repeated
  // call returns 0.
  open_ = false;
  return lib_.close2(context_);
}

int64_t ReadAllThroughLibrary(const LibraryExports &lib, EvtLogContext *context,
                              const WChar *query) {
  ReadCount count;
  if (lib.execSql(context, Api(query), CountAndTouch, &count) != 0) return -1;
  return count.rows;
}

int64_t CountEventsThroughLibrary(const LibraryExports &lib, EvtLogContext *context) {
  std::vector<std::u16string> values;
  // Anything but exactly one row counts as failure.
  if (lib.execSql(context, Api(u"select count(*) from Events;"), CollectFirstColumn,
                       &values) != 0 ||
      values.size() != 1)
    return -1;
  return ParseDecimal(values[0].c_str());
}

int32_t RunCheckLimits(const LibraryExports &lib, EvtLogContext *context) {
  return lib.execSql(context, Api(u"check limits"), nullptr, nullptr);
}

bool NewestEventHasBenchParams(const LibraryExports &lib, EvtLogContext *context) {
  std::vector<std::u16string> values;
  const WChar *query =
      u"select Value from Params where EventId = (select max(EventsId) from Events) "
      u"order by SortNumber;";
  if (lib.execSql(context, Api(query), CollectFirstColumn, &values) != 0) return false;
  std::u16string joined;
  // The mark after each value keeps the borders visible: a, b and c give a|b|c|, while ab and c
  // give ab|c|. A missing, extra or reordered value therefore fails the comparison.
  for (const std::u16string &value : values) joined += value + u"|";
  return joined == ExpectedParamList();
}

}  // namespace kelm::bench
