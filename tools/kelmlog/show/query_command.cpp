#include "kelmlog/show/query_command.h"

#include <string>
#include <string_view>

#include "common/text.h"
#include "kelmlog/host/host.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {

// Without --write the connection refuses every change to the database for
// the whole call: the library opens one connection per call, and kelmlog's
// own reader does the same.
constexpr char kReadOnly[] = "pragma query_only = 1;\n";

// What the engine says of a statement that query_only refuses.
constexpr std::string_view kRefusedWrite = "attempt to write a readonly database";

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char &c : folded) c = static_cast<char>(kelm::FoldAscii(static_cast<unsigned char>(c)));
  return folded;
}

// Refuses, before anything runs, what query_only would not stop: turning it
// off, and changing the file's journal mode (which rewrites its header); and
// the library's maintenance commands, which have their own subcommands.
void CheckReadOnlyText(const std::string &sql) {
  const std::string folded = Folded(sql);
  for (const char *word : {"query_only", "journal_mode"})
    if (folded.find(word) != std::string::npos)
      throw Failure(kExitNoPermission, std::string("query: the SQL names ") + word +
                                           ", which only query --write may change");
  const size_t start = folded.find_first_not_of(" \t\r\n");
  const std::string_view text =
      start == std::string::npos ? std::string_view() : std::string_view(folded).substr(start);
  if (text.rfind("check limits", 0) == 0)
    throw Failure(kExitUsage, "query: \"check limits\" is the command kelmlog check-limits");
  if (text.rfind("remove events:", 0) == 0)
    throw Failure(kExitUsage, "query: \"remove events:\" is the command kelmlog remove ID...");
}

}  // namespace

// The rows go out as they come, so that a statement that fails keeps the
// rows of the ones before it, and memory stays bounded.
int RunQuery(const GlobalOptions &global, const QueryOptions &options) {
  if (!options.write) CheckReadOnlyText(options.sql);
  Host host(global);
  auto log = host.OpenForReading();
  std::string text;
  const std::string sql = options.write ? options.sql : kReadOnly + options.sql;
  const int32_t rc = log->Stream(kelm::Utf8ToUtf16(sql), [&](const Row &row) {
    text += FormatRow(options.format, row);
    if (text.size() >= kOutputChunk) {
      Print(text);
      text.clear();
    }
    return true;
  });
  Print(text);
  if (rc == EDBERR_OK) return 0;
  const Failure failure = log->LibraryFailure("the query failed", rc);
  if (!options.write && std::string_view(failure.what()).find(kRefusedWrite) != std::string_view::npos)
    throw Failure(kExitNoPermission,
                  "query: a statement would change the database, and query only reads: run it with --write");
  throw failure;
}

}  // namespace kelmlog
