// The message templates of the event sources, found by the library's own
// lookup (config/message_source.h): the source's message-source description
// from the text table txtres.dll in the library's folder (key
// #DEF_CC_EVTLOG_SRC<n>; sources 0 and 100 have a built-in one), then the
// named module beside it. Without a text table no source has a module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/text_table.h"
#include "kelmlog/catalog/template_text.h"
#include "platform/strings.h"

namespace kelmlog {

// The module file name of a message-source description "name;file;number;",
// read by the library's rules: the name and the file name must not be empty
// and the number, ended by its ';', must be 0 or more. None otherwise.
std::optional<std::u16string> ModuleFileOfDescription(std::u16string_view description);
// The source name of such a description, by the same rules; empty when the
// description is not valid.
std::u16string SourceNameOfDescription(std::u16string_view description);

class MessageCatalog {
 public:
  // folder: the library's folder, with its trailing separator.
  explicit MessageCatalog(std::u16string folder);
  ~MessageCatalog();
  MessageCatalog(const MessageCatalog &) = delete;
  MessageCatalog &operator=(const MessageCatalog &) = delete;

  // The template of a message, none when the source has no module or its
  // module no such string. Loaded once per message.
  std::optional<std::u16string> Template(int32_t source, int64_t messageId);
  // The same template parsed, parsed once; null when there is none. Stays
  // valid as long as the catalog.
  const ParsedTemplate *Parsed(int32_t source, int64_t messageId);

  // The file name of the source's message module, none when there is none.
  std::optional<std::u16string> ModuleFile(int32_t source);

  // The name of the source in its message-source description (the first
  // field: "Scanner"), empty when it has no valid description.
  std::u16string SourceName(int32_t source);
  // Every source that has a name: the numbers of the text table's
  // descriptions, and 0 and 100 with their built-in one.
  std::map<int32_t, std::u16string> SourceNames();

 private:
  kelm::TextResourceTable *Table();
  kelm::platform::StringModule Module(int32_t source);
  // The source's description: the built-in one of 0 and 100, else the text
  // table's; empty for none.
  std::u16string Description(int32_t source);

  std::u16string folder_;
  kelm::TextResourceTable *table_ = nullptr;
  bool tableTried_ = false;
  std::map<int32_t, std::u16string> names_;
  std::map<int32_t, kelm::platform::StringModule> modules_;  // none is remembered too
  std::map<std::pair<int32_t, int64_t>, std::optional<std::u16string>> templates_;
  std::map<std::pair<int32_t, int64_t>, std::optional<ParsedTemplate>> parsed_;
};

}  // namespace kelmlog
