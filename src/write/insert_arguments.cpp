/*
 * Works out which argument reads formatting a placeholder list would make, by message or printf
 * rules; a template's text is first reduced to such a list.
 */
#include "write/insert_arguments.h"

#include "write/placeholders.h"

namespace kelm {

std::vector<platform::ArgumentRead> InsertArguments(const WChar *placeholderList) {
  // The choice of the write's formatting path.
  if (!HasPercentSign(placeholderList)) return {};
  // Tested first: %1|%2!d!| takes the message formatter's reads, while %s|%d| falls through to
  // printf's.
  if (HasFirstInsert(placeholderList)) return platform::FormatMessageReads(placeholderList);
  std::vector<platform::ArgumentRead> reads;
  for (const auto &directive : platform::PrintfDirectives(placeholderList))
    reads.insert(reads.end(), directive.reads, directive.reads + directive.readCount);
  return reads;
}

std::vector<platform::ArgumentRead> InsertArgumentsOfTemplate(const WChar *templateText) {
  WChar list[kPlaceholderListChars];
  PlaceholdersOfTemplate(templateText, list, kPlaceholderListChars);
  return InsertArguments(list);
}

}  // namespace kelm
