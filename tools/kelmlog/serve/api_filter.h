// The selection of an API request, from the same query parameters for
// /api/events, /api/timeline and /api/live: source (numbers or names),
// type (numbers or names), priority, message (numbers), since, until (as
// show takes them), grep and case_sensitive (true or false), each list
// comma-separated. They become show's
// options, so the selection is show's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelmlog/serve/http_request.h"
#include "kelmlog/show/show_command.h"

namespace kelmlog {

// Throws Failure with kExitUsage for a value that show would refuse.
ShowOptions SelectionOptions(const HttpRequest &request);

// A whole number of the request (an id, a limit); none when absent.
// Throws Failure with kExitUsage for text that is no number.
std::optional<int64_t> NumberParam(const HttpRequest &request, const std::string &name);

// A whole decimal number; none for anything else.
std::optional<int64_t> DecimalNumber(const std::string &text);

}  // namespace kelmlog
