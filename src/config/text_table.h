// The text resource table: the numbered strings prefix$key$value of the
// suite's text library, read into a list and looked up by key.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/strings.h"

namespace kelm {

struct TextEntry {
  TextEntry *next;
  uint32_t id;
  WChar *text;   // owned; its second '$' is overwritten by a terminator
  WChar *key;    // points into text
  WChar *value;  // points into text
};

struct TextResourceTable {
  TextEntry *head;
  platform::StringModule module;
  int32_t ownsModule;
  int32_t ownsEntries;
};

TextResourceTable *LoadTextTable(const WChar *sourcePath, platform::StringModule associatedModule,
                                 const WChar *associatedPath, int32_t *errorCode,
                                 TextEntry *sharedHead);
// The table of a text library already loaded, which also serves as its
// associated module: the file is read once. The table takes the module and
// frees it with itself, also when the load fails.
TextResourceTable *LoadTextTableOf(platform::StringModule module, int32_t *errorCode);
void FreeTextTable(TextResourceTable *table);
TextEntry *FindTextEntry(TextResourceTable *table, const WChar *key);
int32_t ExpandText(TextResourceTable *table, const WChar *text, WChar *out, int32_t size);
int32_t GetTextValue(TextResourceTable *table, const WChar *key, WChar *out, int32_t size);
int32_t SelectRegMasterKey(TextResourceTable *table, WChar *out, int32_t size);

}  // namespace kelm
