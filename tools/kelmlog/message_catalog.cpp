#include "message_catalog.h"

#include "api/context_resources.h"
#include "common/text.h"

namespace kelmlog {
namespace {

std::u16string Decimal(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

std::optional<std::u16string> ModuleFileOfDescription(std::u16string_view description) {
  const std::u16string text(description);
  kelm::MessageSourceSpec fields;
  kelm::ParseMessageSourceSpec(text.c_str(), &fields);
  if (!fields.name[0] || !fields.fileName[0] || fields.number < 0) return std::nullopt;
  return std::u16string(fields.fileName);
}

MessageCatalog::MessageCatalog(std::u16string folder) : folder_(std::move(folder)) {}

MessageCatalog::~MessageCatalog() {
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

std::u16string MessageCatalog::TextValue(const std::u16string &key) {
  kelm::WChar value[kelm::kPathChars] = {};
  if (!Table()) return {};
  kelm::GetTextValue(table_, key.c_str(), value, kelm::kPathChars);
  return value;
}

std::optional<std::u16string> MessageCatalog::ModuleFile(int32_t source) {
  const std::u16string description =
      source == 0 || source == 100 ? std::u16string(kelm::kBuiltInSourceSpec) : TextValue(u"#DEF_CC_EVTLOG_SRC" + Decimal(source));
  auto file = ModuleFileOfDescription(description);
  if (file && !file->empty() && (*file)[0] == u'#') file = TextValue(*file);
  if (!file || file->empty()) return std::nullopt;
  return file;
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
  modules_[source] = module;
  return module;
}

std::optional<std::u16string> MessageCatalog::Template(int32_t source, int64_t messageId) {
  const auto key = std::make_pair(source, messageId);
  auto found = templates_.find(key);
  if (found != templates_.end()) return found->second;
  std::optional<std::u16string> text;
  kelm::platform::StringModule module = Module(source);
  if (module && messageId >= 1 && messageId <= INT32_MAX) {
    kelm::WChar buffer[kelm::kPathChars] = {};
    if (kelm::platform::LoadModuleString(module, static_cast<uint32_t>(messageId), buffer, kelm::kPathChars) > 0)
      text = std::u16string(buffer);
  }
  templates_[key] = text;
  return text;
}

}  // namespace kelmlog
