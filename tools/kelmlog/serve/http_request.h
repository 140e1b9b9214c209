// The head of an HTTP/1.1 request as the web server reads it: the method,
// the path and the query's parameters (percent-decoded), and the header
// fields by their lower-case names. The server takes no request body.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace kelmlog {

// A request's head larger than this is refused.
constexpr size_t kMostRequestHead = 16 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // decoded, without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;

  // Empty when absent.
  std::string Header(const std::string &lowerName) const;
  std::string Param(const std::string &name) const;
  bool HasParam(const std::string &name) const { return query.count(name) != 0; }
};

enum class HeadParse { kIncomplete, kComplete, kBad };

// Reads the head in data (up to its empty line) into request.
HeadParse ParseRequestHead(std::string_view data, HttpRequest &request);

// %XX decoded (and, with plusIsSpace, "+" as a blank); false for a broken
// escape.
bool PercentDecode(std::string_view text, bool plusIsSpace, std::string &out);

// The value of one cookie of a Cookie header; empty when it has none.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace kelmlog
