/*
 * Turns the bytes a client sent into an HttpRequest and offers the lookups made on it afterwards.
 * ParseRequestHead waits for the empty line that ends the head, then has the request line split
 * into method, path and query, and collects the header fields. Percent-decoding happens only after
 * the target is cut at its separators, so an encoded separator stays data. The parsing keeps no
 * state between calls, so a caller may retry with more bytes for as long as the answer is
 * kIncomplete.
 */
#include "kelmlog/serve/http_request.h"

#include "common/text.h"

namespace kelmlog {
namespace {

// Gives -1 for anything but a hex digit, which PercentDecode takes as a broken escape; 'b' gives 1
// + 10 = 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) c = static_cast<char>(kelm::FoldAscii(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// name=value pairs joined by "&"; a later one of a name replaces an earlier.
bool ParseQuery(std::string_view text, std::map<std::string, std::string> &query) {
  // Each turn cuts one pair off the front, so "a=1&&b" gives a = "1", skips the empty pair and
  // gives b an empty value.
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name, value;
    // Without "=", eq is npos and substr takes the whole pair as the name.
    if (!PercentDecode(pair.substr(0, eq), true, name)) return false;
    if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), true, value)) return false;
    query[name] = value;
  }
  return true;
}

bool ParseRequestLine(std::string_view line, HttpRequest &request) {
  // For "GET /a%20b?x=1 HTTP/1.1" the blanks are at 3 and 14, so the target is the 10 characters
  // between them and the path becomes "/a b".
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.substr(second + 1).rfind("HTTP/1.", 0) != 0) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  if (request.target.empty() || request.target[0] != '/') return false;
  const size_t mark = request.target.find('?');
  // "+" stays a plus in the path; it stands for a blank only in the query.
  if (!PercentDecode(std::string_view(request.target).substr(0, mark), false, request.path)) return false;
  // An escape such as %00 can put a NUL into the decoded path, so this check has to follow the
  // decoding.
  if (request.path.find('\0') != std::string::npos) return false;
  return mark == std::string::npos || ParseQuery(std::string_view(request.target).substr(mark + 1), request.query);
}

}  // namespace

std::string HttpRequest::Header(const std::string &lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? std::string() : found->second;
}

std::string HttpRequest::Param(const std::string &name) const {
  const auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

bool PercentDecode(std::string_view text, bool plusIsSpace, std::string &out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end of the text is refused. "%2F" gives 2 * 16 + 15
      // = 47, a slash.
      if (i + 2 >= text.size()) return false;
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += plusIsSpace && c == '+' ? ' ' : c;
    }
  }
  return true;
}

HeadParse ParseRequestHead(std::string_view data, HttpRequest &request) {
  const size_t end = data.find("\r\n\r\n");
  // Without this limit a client that never sends the empty line could make the caller gather bytes
  // until its time runs out.
  if (end == std::string_view::npos) return data.size() > kMostRequestHead ? HeadParse::kBad : HeadParse::kIncomplete;
  if (end > kMostRequestHead) return HeadParse::kBad;
  // Keeps the line end of the last field, so every line in head ends in "\r\n" and the searches
  // below always find one.
  std::string_view head = data.substr(0, end + 2);
  const size_t lineEnd = head.find("\r\n");
  if (!ParseRequestLine(head.substr(0, lineEnd), request)) return HeadParse::kBad;
  head.remove_prefix(lineEnd + 2);
  while (!head.empty()) {
    const size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadParse::kBad;
    const std::string name = Lower(line.substr(0, colon));
    // Two Host fields could make the check see one and a proxy the other.
    if (name == "host" && request.headers.count(name)) return HeadParse::kBad;
    std::string &value = request.headers[name];
    // A repeated field is joined to the earlier value: two fields with the values "a" and "b" read
    // as "a, b".
    value += (value.empty() ? "" : ", ") + std::string(Trimmed(line.substr(colon + 1)));
  }
  return HeadParse::kComplete;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view pair = Trimmed(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    const size_t eq = pair.find('=');
    // Only the first "=" splits the pair, so a value may hold more of them; the first cookie of
    // the name wins.
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

}  // namespace kelmlog
