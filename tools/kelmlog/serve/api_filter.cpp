/*
 * Turns the query parameters of an API request into the ShowOptions that the show command works
 * with. Lists are split at commas and numbers go through one strict reader. Values are checked
 * here, so that a wrong one ends as a usage failure naming its parameter.
 */
#include "kelmlog/serve/api_filter.h"

#include <charconv>
#include <vector>

#include "kelmlog/events/event_types.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

// Empty items are dropped: "a,,b" gives a and b, and an empty text gives an empty list.
std::vector<std::string> CommaList(const std::string &text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

// from_chars skips no blanks and takes no plus sign, but a leading minus is read. "12x" fails
// because reading stops before the end, and a number too large for 64 bits fails by its error
// code.
std::optional<int64_t> DecimalNumber(const std::string &text) {
  int64_t number = 0;
  const char *end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, number);
  if (text.empty() || read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return number;
}

// A parameter that is present but empty counts as absent, so "limit=" gives none and does not
// throw.
std::optional<int64_t> NumberParam(const HttpRequest &request, const std::string &name) {
  if (!request.HasParam(name) || request.Param(name).empty()) return std::nullopt;
  const auto number = DecimalNumber(request.Param(name));
  if (!number) throw Failure(kExitUsage, name + ": \"" + request.Param(name) + "\" is not a whole number");
  return number;
}

ShowOptions SelectionOptions(const HttpRequest &request) {
  ShowOptions options;
  options.sources = CommaList(request.Param("source"));
  for (const std::string &type : CommaList(request.Param("type"))) {
    // A name is tried before a number. The range is checked ahead of the cast to 32 bits, which
    // could otherwise turn a large number into another type.
    const auto named = TypeNamed(type);
    const auto number = named ? std::optional<int64_t>(*named) : DecimalNumber(type);
    if (!number || *number < INT32_MIN || *number > INT32_MAX)
      throw Failure(kExitUsage, "type: no type is named \"" + type + "\"; the types are " + TypeNameList());
    options.types.push_back(static_cast<int32_t>(*number));
  }
  for (const std::string &message : CommaList(request.Param("message"))) {
    const auto number = DecimalNumber(message);
    if (!number) throw Failure(kExitUsage, "message: \"" + message + "\" is not a whole number");
    options.messages.push_back(*number);
  }
  options.priority = request.Param("priority");
  options.since = request.Param("since");
  options.until = request.Param("until");
  // The parsed time is thrown away here: the options carry the text itself, and this loop only
  // refuses what cannot be read.
  for (const char *name : {"since", "until"})
    if (!request.Param(name).empty() && !ParseWhen(request.Param(name), Now()))
      throw Failure(kExitUsage, std::string(name) + ": \"" + request.Param(name) + "\" is no date or time that show takes");
  options.grep = request.Param("grep");
  // As --case-sensitive: absent, the pattern's letters count in any case
  // unless it has a capital one.
  const std::string caseSensitive = request.Param("case_sensitive");
  // An empty value leaves options.caseSensitive as ShowOptions sets it.
  if (caseSensitive == "true" || caseSensitive == "false") {
    options.caseSensitive = caseSensitive == "true";
  } else if (!caseSensitive.empty()) {
    throw Failure(kExitUsage, "case_sensitive: true or false, not \"" + caseSensitive + "\"");
  }
  return options;
}

}  // namespace kelmlog
