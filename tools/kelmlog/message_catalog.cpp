#include "message_catalog.h"

#include "common/text.h"
#include "config/message_source.h"
#include "write/placeholders.h"

namespace kelmlog {

std::optional<std::u16string> ModuleFileOfDescription(std::u16string_view description) {
  const std::u16string text(description);
  kelm::MessageSourceSpec fields;
  kelm::ParseMessageSourceSpec(text.c_str(), &fields);
  if (!kelm::NamesModule(fields)) return std::nullopt;
  return std::u16string(fields.fileName);
}

MessageCatalog::MessageCatalog(std::u16string folder) : folder_(std::move(folder)) {}

MessageCatalog::~MessageCatalog() {
  // Modules are kept by source, not by file, so two sources that name the same file have a handle
  // each, and each is freed for its own load.
  for (auto &entry : modules_) kelm::platform::FreeStringModule(entry.second);
  kelm::FreeTextTable(table_);
}

kelm::TextResourceTable *MessageCatalog::Table() {
  if (!tableTried_) {
    tableTried_ = true;
    const std::u16string path = folder_ + u"txtres.dll";
    int32_t error = 0;
    // The library names its own module as the associated one; kelmlog has
    // none to give, so the table file stands in for it.
    table_ = kelm::LoadTextTable(path.c_str(), nullptr, path.c_str(), &error, nullptr);
  }
  return table_;
}

std::optional<std::u16string> MessageCatalog::ModuleFile(int32_t source) {
  kelm::WChar file[kelm::kPathChars];
  if (!kelm::MessageModuleFileName(Table(), source, file)) return std::nullopt;
  return std::u16string(file);
}

kelm::platform::StringModule MessageCatalog::Module(int32_t source) {
  auto found = modules_.find(source);
  if (found != modules_.end()) return found->second;
  kelm::platform::StringModule module = nullptr;
  if (auto file = ModuleFile(source)) {
    const std::u16string path = folder_ + *file;
    // Only its strings are read, so it is loaded as a data file.
    module = kelm::platform::LoadStringModule(path.c_str(), true);
  }
  // A null module is stored too, so a source without one costs a single attempt.
  modules_[source] = module;
  return module;
}

std::optional<std::u16string> MessageCatalog::Template(int32_t source, int64_t messageId) {
  const auto key = std::make_pair(source, messageId);
  auto found = templates_.find(key);
  if (found != templates_.end()) return found->second;
  std::optional<std::u16string> text;
  kelm::platform::StringModule module = Module(source);
  // The range is checked on the 64-bit number because the cast below would wrap: 4294967297 would
  // ask for string 1.
  if (module && messageId >= 1 && messageId <= INT32_MAX) {
    // As the library loads a template: 259 characters at most.
    kelm::WChar buffer[kelm::kTemplateChars] = {};
    if (kelm::platform::LoadModuleString(module, static_cast<uint32_t>(messageId), buffer, kelm::kTemplateChars) > 0)
      text = std::u16string(buffer);
  }
  templates_[key] = text;
  return text;
}

}  // namespace kelmlog
