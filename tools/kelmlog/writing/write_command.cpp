#include "kelmlog/writing/write_command.h"

#include <string>
#include <vector>

#include "api/result_codes.h"
#include "kelmlog/catalog/insert_values.h"
#include "kelmlog/catalog/template_text.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {

std::vector<ArgumentSlot> SlotsFor(MessageCatalog &catalog, const WriteOptions &options) {
  if (auto text = catalog.Template(options.source, options.message)) return ArgumentSlots(ParseTemplate(*text));
  // Without a template the library refuses the event before it reads any
  // value; the inserts go as strings.
  return std::vector<ArgumentSlot>(options.inserts.size(), ArgumentSlot{ValueKind::kWideString, true});
}

// What a result code of writing means for the event asked for.
std::string WriteFailureCause(const WriteOptions &options, int32_t rc) {
  const std::string source = std::to_string(options.source);
  if (rc == EDBERR_LOADSTRINGFAILED)
    return "cannot write the event: the message module of source " + source + " has no message " +
           std::to_string(options.message);
  return "cannot write the event";
}

}  // namespace

int RunWrite(const GlobalOptions &global, const WriteOptions &options) {
  Host host(global);
  // The values are checked against the template before anything is opened.
  const InsertValues values(SlotsFor(host.catalog(), options), options.inserts);
  for (const auto &warning : values.warnings()) Warn(warning);
  auto log = host.OpenForWriting(options.source, options.async);
  const int32_t rc = WriteWithInserts(host.library().api().writeEvent2, log->context(), options.fenn, options.type,
                                      options.action, options.message, values.words());
  if (rc != EDBERR_OK) throw log->LibraryFailure(WriteFailureCause(options, rc), rc);
  // Closing stops an asynchronous context's writer, which stores the queued
  // event first.
  log.reset();
  return 0;
}

}  // namespace kelmlog
