#include "host.h"

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "errors.h"
#include "platform/files.h"
#include "template_text.h"

namespace kelmlog {
namespace {

std::u16string CheckedPath(const std::string &utf8, const char *option) {
  std::u16string path = kelm::Utf8ToUtf16(utf8);
  if (path.size() >= kelm::kPathChars)  // the library's path fields, terminator included
    throw Failure(kExitUsage, std::string(option) + ": the path is longer than " +
                                  std::to_string(kelm::kPathChars - 1) + " characters");
  return path;
}

std::u16string LibraryFolder(const GlobalOptions &global) {
  return global.dir.empty() ? ProgramFolder() : AsFolder(kelm::Utf8ToUtf16(global.dir));
}

Locations LocationsOf(const GlobalOptions &global) {
  Locations where;
  if (!global.db.empty()) where.dbPath = CheckedPath(global.db, "--db");
  if (!global.ini.empty()) where.iniPath = CheckedPath(global.ini, "--ini");
  return where;
}

}  // namespace

Host::Host(const GlobalOptions &global)
    : locations_(LocationsOf(global)), library_(LibraryFolder(global)), catalog_(library_.folder()) {}

std::unique_ptr<EventLog> Host::OpenForReading() {
  if (!locations_.dbPath.empty() && !kelm::platform::FileExists(locations_.dbPath.c_str()))
    throw Failure(kExitNoDatabase, "no event database at " + kelm::Utf16ToUtf8(locations_.dbPath));
  return std::make_unique<EventLog>(library_, locations_, 0, false);
}

std::unique_ptr<EventLog> Host::OpenForWriting(int32_t source, bool async) {
  return std::make_unique<EventLog>(library_, locations_, source, async);
}

std::u16string EventText(MessageCatalog &catalog, const EventRecord &event) {
  if (auto text = catalog.Template(event.source, event.message)) return RebuildText(*text, event.params);
  return TextWithoutTemplate(event.message, event.params);
}

}  // namespace kelmlog
