// Message templates and their placeholders: which inserts a template uses, in
// insert-number order, each followed by "|" (the PlaceholderList, such as
// %1|%2!d!|). Event submission uses the list itself as the format of the
// caller's insert values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "platform/strings.h"

namespace kelm {

// Template and list buffers: 259 characters and the terminator.
constexpr size_t kTemplateChars = kPathChars;
constexpr size_t kPlaceholderListChars = kPathChars;

// The analysis of a template's text, without a module. The text is taken up
// to 259 characters, as a template load delivers it. Each writes a
// zero-terminated list into `list` (capacity characters), cut where it does
// not fit.
//
// PrimaryPlaceholders looks for %1, %2, ... as plain substrings, bridges up
// to five missing numbers with "empty" entries and stops at six missing in a
// row; its list may be empty.
void PrimaryPlaceholders(const WChar *templateText, WChar *list, size_t capacity);
// PercentPairs lists every '%' with the character after it (%s|%d|).
void PercentPairs(const WChar *templateText, WChar *list, size_t capacity);
// The primary list, or the pairs when the primary one is empty.
void PlaceholdersOfTemplate(const WChar *templateText, WChar *list, size_t capacity);

// Template number messageId of a message module, analysed into out
// (capacity characters). True when out was filled (possibly with the empty
// list), false when there is no module or the module has no such string; out
// is then left as it was.
[[nodiscard]] bool GetPlaceholderList(platform::StringModule module, int32_t messageId, WChar *out,
                                      size_t capacity);
// The fallback of GetPlaceholderList: loads the template again and lists
// its percent pairs. Same results.
[[nodiscard]] bool GetPercentPairList(platform::StringModule module, int32_t messageId, WChar *out,
                                      size_t capacity);

// True when the list contains "%".
bool HasPercentSign(const WChar *list);
// True when the list contains the text "%1" anywhere (also in %10 or %1!d!).
bool HasFirstInsert(const WChar *list);

}  // namespace kelm
