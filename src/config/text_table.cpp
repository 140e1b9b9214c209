#include "config/text_table.h"

#include <memory>

#include "platform/error_codes.h"
#include "platform/fail_points.h"
#include "platform/registry.h"

namespace kelm {
namespace {

constexpr int kStringBufferChars = 500;  // strings longer than 499 are cut
constexpr uint32_t kLastReadNumber = 20001;
constexpr int32_t kWorkChars = 2050;

void FreeEntries(TextEntry *entry) {
  while (entry) {
    TextEntry *next = entry->next;
    delete[] entry->text;
    delete entry;
    entry = next;
  }
}

// Frees what a table owns and the table itself.
void Release(TextResourceTable *table) {
  if (table->ownsModule) platform::FreeStringModule(table->module);
  if (table->ownsEntries) FreeEntries(table->head);
  delete table;
}

// The platform's last error, which a failed load is expected to set; a
// failure is never reported as 0.
int32_t LoadFailureCode() {
  int32_t error = platform::LastError();
  return error != 0 ? error : platform::kErrorGenFailure;
}

// A module loaded as a data file, freed when the owner goes.
struct DataFile {
  platform::StringModule module = nullptr;
  ~DataFile() { platform::FreeStringModule(module); }
};

// Splits a copy of the string into key and value at its first two '$'.
// Returns 0, or the error code of a string without them.
int32_t SplitEntry(TextEntry *entry) {
  WChar *first = const_cast<WChar *>(WFindChar(entry->text, u'$'));
  if (!first) return platform::kErrorResourceDataNotFound;
  entry->key = first + 1;
  WChar *second = const_cast<WChar *>(WFindChar(entry->key, u'$'));
  if (!second) return platform::kErrorResourceDataNotFound;
  *second = 0;
  entry->value = second + 1;
  return 0;
}

// Reads the strings 1, 2, ... until the first missing or empty one, or after
// number 20001, and puts each at the front of the table's list.
int32_t ReadEntries(TextResourceTable *table, platform::StringModule source) {
  WChar buffer[kStringBufferChars];
  for (uint32_t id = 1;; ++id) {
    int length = platform::LoadModuleString(source, id, buffer, kStringBufferChars);
    if (length <= 0) return 0;
    TextEntry *entry = platform::NewZeroed<TextEntry>();
    if (!entry) return platform::kErrorNotEnoughMemory;
    entry->text = platform::NewZeroedArray<WChar>(static_cast<size_t>(length) + 1);
    if (!entry->text) {
      delete entry;
      return platform::kErrorNotEnoughMemory;
    }
    WCopyN(entry->text, static_cast<size_t>(length) + 1, buffer, static_cast<size_t>(length));
    int32_t error = SplitEntry(entry);
    if (error) {
      delete[] entry->text;
      delete entry;
      return error;
    }
    entry->id = id;
    entry->next = table->head;
    table->head = entry;
    if (id >= kLastReadNumber) return 0;
  }
}

// Fills in the table: 0, or the error code of the failed step.
int32_t Fill(TextResourceTable *table, const WChar *sourcePath,
             platform::StringModule associatedModule, const WChar *associatedPath,
             TextEntry *sharedHead) {
  DataFile source;
  if (!sharedHead) {
    source.module = platform::LoadStringModule(sourcePath, true);
    if (!source.module) return LoadFailureCode();
  }
  if (associatedModule) {
    table->module = associatedModule;
  } else if (!associatedPath) {
    return platform::kErrorInvalidParameter;
  } else {
    table->module = platform::LoadStringModule(associatedPath, true);
    if (!table->module) return LoadFailureCode();
    table->ownsModule = 1;
  }
  if (sharedHead) {
    table->head = sharedHead;
    return 0;
  }
  table->ownsEntries = 1;
  return ReadEntries(table, source.module);
}

// One pass of the expansion: the pieces of `work` between '$' signs (empty
// ones skipped), each replaced by the value of the entry it names when it
// begins with '#'. `work` is cut into pieces in place.
void ExpandPass(TextResourceTable *table, WChar *work, WChar *out, int32_t size) {
  out[0] = 0;
  WChar *piece = work;
  for (;;) {
    WChar *end = piece;
    while (*end && *end != u'$') ++end;
    bool last = *end == 0;
    *end = 0;
    if (*piece) {
      TextEntry *entry = piece[0] == u'#' ? FindTextEntry(table, piece) : nullptr;
      WAppend(out, static_cast<size_t>(size), entry ? entry->value : piece);
    }
    if (last) return;
    piece = end + 1;
  }
}

}  // namespace

TextResourceTable *LoadTextTable(const WChar *sourcePath, platform::StringModule associatedModule,
                                 const WChar *associatedPath, int32_t *errorCode,
                                 TextEntry *sharedHead) {
  int32_t unused = 0;
  int32_t &error = errorCode ? *errorCode : unused;
  error = 0;
  TextResourceTable *table = platform::NewZeroed<TextResourceTable>();
  if (!table) {
    error = platform::kErrorNotEnoughMemory;
    return nullptr;
  }
  error = Fill(table, sourcePath, associatedModule, associatedPath, sharedHead);
  if (error == 0) return table;
  Release(table);
  return nullptr;
}

TextResourceTable *LoadTextTableOf(platform::StringModule module, int32_t *errorCode) {
  int32_t unused = 0;
  int32_t &error = errorCode ? *errorCode : unused;
  TextResourceTable *table = platform::NewZeroed<TextResourceTable>();
  if (!table) {
    platform::FreeStringModule(module);
    error = platform::kErrorNotEnoughMemory;
    return nullptr;
  }
  table->module = module;
  table->ownsModule = 1;
  table->ownsEntries = 1;
  error = module ? ReadEntries(table, module) : platform::kErrorInvalidParameter;
  if (error == 0) return table;
  Release(table);
  return nullptr;
}

void FreeTextTable(TextResourceTable *table) {
  if (table) Release(table);
}

TextEntry *FindTextEntry(TextResourceTable *table, const WChar *key) {
  if (!table || !key) return nullptr;
  for (TextEntry *entry = table->head; entry; entry = entry->next)
    if (EqualsNoCaseAscii(entry->key, key)) return entry;
  return nullptr;
}

int32_t ExpandText(TextResourceTable *table, const WChar *text, WChar *out, int32_t size) {
  if (!table || !text || !out || size < 1) return 0;
  if (size > kWorkChars) size = kWorkChars;
  if (!WFindChar(text, u'$')) {
    WCopy(out, static_cast<size_t>(size), text);
    return 0;
  }
  std::unique_ptr<WChar[]> work(platform::NewZeroedArray<WChar>(kWorkChars));
  if (!work) return 0;
  WCopy(work.get(), kWorkChars, text);
  ExpandPass(table, work.get(), out, size);
  WCopy(work.get(), kWorkChars, out);
  ExpandPass(table, work.get(), out, size);
  return 0;
}

int32_t GetTextValue(TextResourceTable *table, const WChar *key, WChar *out, int32_t size) {
  if (!table || !key || !out || size < 1) return 0;
  if (size > kWorkChars) size = kWorkChars;
  TextEntry *entry = FindTextEntry(table, key);
  if (!entry) {
    out[0] = 0;
    return 0;
  }
  WChar work[kWorkChars];
  for (int32_t i = 0; i < size; ++i) work[i] = 0;
  ExpandText(table, entry->value, work, size);
  WCopyN(out, static_cast<size_t>(size), work, static_cast<size_t>(size));
  out[size - 1] = 0;
  return static_cast<int32_t>(WLength(out));
}

int32_t SelectRegMasterKey(TextResourceTable *table, WChar *out, int32_t size) {
  if (!table || !out || size < 1) return 0;
  int32_t length = GetTextValue(table, u"#REGMASTERKEY", out, size);
  if (platform::RegistryKeyOpens(out)) return length;
  length = GetTextValue(table, u"#REG_MASTERKEY_NEW", out, size);
  if (length != 0) return length;
  return GetTextValue(table, u"#REGMASTERKEY", out, size);
}

}  // namespace kelm
