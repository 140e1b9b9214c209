#include "kelmlog/show/query_command.h"

#include <string>

#include "common/text.h"
#include "kelmlog/host/host.h"
#include "kelmlog/program/print.h"

namespace kelmlog {

// The rows go out as they come, so that a statement that fails keeps the
// rows of the ones before it, and memory stays bounded.
int RunQuery(const GlobalOptions &global, const QueryOptions &options) {
  Host host(global);
  auto log = host.OpenForReading();
  std::string text;
  const int32_t rc = log->Stream(kelm::Utf8ToUtf16(options.sql), [&](const Row &row) {
    text += FormatRow(options.format, row);
    if (text.size() >= kOutputChunk) {
      Print(text);
      text.clear();
    }
    return true;
  });
  Print(text);
  if (rc != EDBERR_OK) throw log->LibraryFailure("the query failed", rc);
  return 0;
}

}  // namespace kelmlog
