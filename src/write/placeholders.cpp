#include "write/placeholders.h"

#include "common/insert_syntax.h"
#include "platform/strings.h"

namespace kelm {
namespace {

constexpr size_t kWrappedChars = kTemplateChars - 1 + 10;  // the longest template and 10
constexpr int kMaxMissesBridged = 5;
constexpr size_t kSearchChars = 10;
constexpr WChar kEmptyEntry[] = u"empty|";
constexpr size_t kPendingChars = (kMaxMissesBridged + 1) * (sizeof kEmptyEntry / sizeof *kEmptyEntry - 1) + 1;

// "XX", the template (at most 259 characters) and "XX", formatted into room
// for the template and 10: every '%' of the template then has at least two
// characters after it.
void Wrap(const WChar *templateText, WChar (&wrapped)[kWrappedChars]) {
  WChar text[kTemplateChars];
  WCopy(text, kTemplateChars, templateText);
  WFormat(wrapped, WLength(text) + 10, u"XX%sXX", text);
}

// Appends `count` characters from text to the list; cut where it is full.
void AppendN(WChar (&list)[kPlaceholderListChars], const WChar *text, size_t count) {
  const size_t used = WLength(list);
  WCopyN(list + used, kPlaceholderListChars - used, text, count);
}

// The length of an entry beyond its '%': a second digit ends it there (a
// format after it is left out), a "!" format runs up to its closing "!"
// whatever its length (none: the '%' alone), and otherwise it is the one digit.
size_t EntryLength(const WChar *percent) {
  const InsertScan insert = ScanInsert(percent);
  if (insert.digits == 2) return 2;
  if (insert.format == InsertFormatKind::kNone) return 1;
  if (insert.format == InsertFormatKind::kUnclosed) return 0;
  return insert.Length() - 1;
}

int LoadTemplate(platform::StringModule module, int32_t messageId, WChar (&text)[kTemplateChars]) {
  if (!module) return 0;
  return platform::LoadModuleString(module, static_cast<uint32_t>(messageId), text,
                                    static_cast<int>(kTemplateChars));
}

}  // namespace

void PrimaryPlaceholders(const WChar *templateText, WChar *list, size_t capacity) {
  WChar wrapped[kWrappedChars];
  Wrap(templateText, wrapped);
  WChar accumulated[kPlaceholderListChars] = {};
  WChar pending[kPendingChars] = {};  // "empty|" for each number missed since the last found
  int misses = 0;
  for (int32_t n = 1;; ++n) {
    WChar search[kSearchChars];
    WFormat(search, kSearchChars, u"%s%d", u"%", n);
    const WChar *found = WFind(wrapped, search);
    if (!found) {
      WAppend(pending, kPendingChars, kEmptyEntry);
      if (++misses > kMaxMissesBridged) break;  // a pending run left here is dropped
      continue;
    }
    if (misses > 0) {
      WAppend(accumulated, kPlaceholderListChars, pending);
      pending[0] = 0;
      misses = 0;
    }
    AppendN(accumulated, found, EntryLength(found) + 1);
    WAppend(accumulated, kPlaceholderListChars, u"|");
  }
  WCopy(list, capacity, accumulated);
}

void PercentPairs(const WChar *templateText, WChar *list, size_t capacity) {
  WChar wrapped[kWrappedChars];
  Wrap(templateText, wrapped);
  WChar pairs[kPlaceholderListChars] = {};
  for (const WChar *p = WFindChar(wrapped, u'%'); p; p = WFindChar(p + 1, u'%')) {
    AppendN(pairs, p, 2);
    WAppend(pairs, kPlaceholderListChars, u"|");
  }
  WCopy(list, capacity, pairs);
}

void PlaceholdersOfTemplate(const WChar *templateText, WChar *list, size_t capacity) {
  WChar primary[kPlaceholderListChars];
  PrimaryPlaceholders(templateText, primary, kPlaceholderListChars);
  if (primary[0])
    WCopy(list, capacity, primary);
  else
    PercentPairs(templateText, list, capacity);
}

bool GetPlaceholderList(platform::StringModule module, int32_t messageId, WChar *out,
                        size_t capacity) {
  WChar text[kTemplateChars];
  if (LoadTemplate(module, messageId, text) <= 0) return false;
  WChar list[kPlaceholderListChars];
  PrimaryPlaceholders(text, list, kPlaceholderListChars);
  if (!list[0]) return GetPercentPairList(module, messageId, out, capacity);
  WCopy(out, capacity, list);
  return true;
}

bool GetPercentPairList(platform::StringModule module, int32_t messageId, WChar *out,
                        size_t capacity) {
  WChar text[kTemplateChars];
  if (LoadTemplate(module, messageId, text) <= 0) return false;
  PercentPairs(text, out, capacity);
  return true;
}

bool HasPercentSign(const WChar *list) { return list && WFindChar(list, u'%'); }

bool HasFirstInsert(const WChar *list) { return list && WFind(list, u"%1"); }

}  // namespace kelm
