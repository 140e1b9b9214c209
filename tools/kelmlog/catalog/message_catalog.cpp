/*
 * Finds message templates and source names on demand and keeps what it finds, misses included, in
 * maps keyed by source or by source and message. A template request runs from Parsed through
 * Template and Module to ModuleFile, which consults the text table; a name request runs from
 * SourceName through Description to the description parser. The text table is loaded by whichever
 * request needs it first. The maps are filled without a lock, so one catalog serves one thread at
 * a time.
 */
#include "kelmlog/catalog/message_catalog.h"

#include "common/text.h"
#include "config/message_source.h"
#include "write/placeholders.h"

namespace kelmlog {
namespace {

constexpr char16_t kSourceKeyPrefix[] = u"#DEF_CC_EVTLOG_SRC";

// The source number of a text-table key #DEF_CC_EVTLOG_SRC<n>; none for
// another key.
std::optional<int32_t> SourceOfKey(const std::u16string &key) {
  const std::u16string prefix = kSourceKeyPrefix;
  // At least one and at most nine digits may follow the prefix: 999999999 still fits int32_t, so
  // the sum below cannot overflow.
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 || key.size() > prefix.size() + 9)
    return std::nullopt;
  int32_t number = 0;
  for (size_t i = prefix.size(); i < key.size(); ++i) {
    if (key[i] < u'0' || key[i] > u'9') return std::nullopt;
    number = number * 10 + (key[i] - u'0');
  }
  return number;
}

// The fields of a description that names a module by the library's rules.
std::optional<kelm::MessageSourceSpec> ValidFields(std::u16string_view description) {
  // The parser takes a null-terminated string, which a view does not promise, hence the copy.
  const std::u16string text(description);
  kelm::MessageSourceSpec fields;
  kelm::ParseMessageSourceSpec(text.c_str(), &fields);
  if (!kelm::NamesModule(fields)) return std::nullopt;
  return fields;
}

}  // namespace

std::optional<std::u16string> ModuleFileOfDescription(std::u16string_view description) {
  const auto fields = ValidFields(description);
  if (!fields) return std::nullopt;
  return std::u16string(fields->fileName);
}

std::u16string SourceNameOfDescription(std::u16string_view description) {
  const auto fields = ValidFields(description);
  return fields ? std::u16string(fields->name) : std::u16string();
}

MessageCatalog::MessageCatalog(std::u16string folder) : folder_(std::move(folder)) {}

MessageCatalog::~MessageCatalog() {
  // A source without a module is stored as null, so null reaches this call too, and table_ is null
  // when no text table was loaded.
  for (auto &entry : modules_) kelm::platform::FreeStringModule(entry.second);
  kelm::FreeTextTable(table_);
}

kelm::TextResourceTable *MessageCatalog::Table() {
  if (!tableTried_) {
    // Set before the load, so a failed one is not repeated: a text table that appears later goes
    // unnoticed by this catalog.
    tableTried_ = true;
    const std::u16string path = folder_ + u"txtres.dll";
    // The library names its own module as the associated one; kelmlog has
    // none to give, so the table file stands in for it, loaded once for both.
    if (kelm::platform::StringModule module = kelm::platform::LoadStringModule(path.c_str(), true))
      table_ = kelm::LoadTextTableOf(module, nullptr);
  }
  return table_;
}

std::optional<std::u16string> MessageCatalog::ModuleFile(int32_t source) {
  kelm::WChar file[kelm::kPathChars];
  if (!kelm::MessageModuleFileName(Table(), source, file)) return std::nullopt;
  return std::u16string(file);
}

std::u16string MessageCatalog::Description(int32_t source) {
  // Answered before the table is touched, so these two sources have their description even without
  // a text table.
  if (source == 0 || source == 100) return kelm::kBuiltInSourceSpec;
  // Zeroed, so a lookup that writes nothing yields an empty description.
  kelm::WChar value[kelm::kPathChars] = {};
  if (!Table()) return {};
  const std::string number = std::to_string(source);
  const std::u16string key = kSourceKeyPrefix + std::u16string(number.begin(), number.end());
  kelm::GetTextValue(table_, key.c_str(), value, kelm::kPathChars);
  return value;
}

std::u16string MessageCatalog::SourceName(int32_t source) {
  auto found = names_.find(source);
  if (found == names_.end()) found = names_.emplace(source, SourceNameOfDescription(Description(source))).first;
  return found->second;
}

std::map<int32_t, std::u16string> MessageCatalog::SourceNames() {
  std::map<int32_t, std::u16string> names;
  // Entered without the test for an empty name that the table's sources get below. A table key for
  // 0 or 100 changes nothing, as Description goes by the number first.
  for (int32_t source : {0, 100}) names[source] = SourceName(source);
  for (const kelm::TextEntry *entry = Table() ? table_->head : nullptr; entry; entry = entry->next)
    if (auto source = SourceOfKey(entry->key)) {
      std::u16string name = SourceName(*source);
      if (!name.empty()) names[*source] = std::move(name);
    }
  return names;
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
  // Null is stored as well, so a missing module costs one load attempt, not one per message.
  modules_[source] = module;
  return module;
}

std::optional<std::u16string> MessageCatalog::Template(int32_t source, int64_t messageId) {
  const auto key = std::make_pair(source, messageId);
  auto found = templates_.find(key);
  if (found != templates_.end()) return found->second;
  std::optional<std::u16string> text;
  kelm::platform::StringModule module = Module(source);
  // The range is checked before the cast to 32 bits: 4294967297 would otherwise wrap around to
  // string 1 and show a wrong template.
  if (module && messageId >= 1 && messageId <= INT32_MAX) {
    // As the library loads a template: 259 characters at most.
    kelm::WChar buffer[kelm::kTemplateChars] = {};
    // A string of length 0 counts as no template.
    if (kelm::platform::LoadModuleString(module, static_cast<uint32_t>(messageId), buffer, kelm::kTemplateChars) > 0)
      text = std::u16string(buffer);
  }
  templates_[key] = text;
  return text;
}

const ParsedTemplate *MessageCatalog::Parsed(int32_t source, int64_t messageId) {
  const auto key = std::make_pair(source, messageId);
  auto found = parsed_.find(key);
  if (found == parsed_.end()) {
    std::optional<ParsedTemplate> parsed;
    if (auto text = Template(source, messageId)) parsed = ParseTemplate(*text);
    found = parsed_.emplace(key, std::move(parsed)).first;
  }
  // Handing out a pointer into the map works because std::map does not move its entries on
  // insertion and none is erased before the destructor.
  return found->second ? &*found->second : nullptr;
}

}  // namespace kelmlog
