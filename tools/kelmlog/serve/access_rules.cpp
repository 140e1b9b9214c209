/*
 * Makes the token and the host list that an AccessRules holds, checks requests against them, and
 * words the cookie that hands the same token back to the browser. The rules have to be filled
 * before Refusal is asked: with an empty host list it answers 421 to every request.
 */
#include "kelmlog/serve/access_rules.h"

#include <algorithm>

#include "common/text.h"
#include "kelmlog/platform/random_bytes.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/serve/http_request.h"

namespace kelmlog {
namespace {

// Compares in a time that does not tell how much of the token was right.
bool SameSecret(const std::string &given, const std::string &token) {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  // The loop has no early exit: differing bits gather in one byte, which stays 0 only when all the
  // bytes agree.
  for (size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

}  // namespace

std::string NewToken() {
  unsigned char bytes[16];
  if (!kelm::platform::RandomBytes(bytes, sizeof bytes))
    throw Failure(kExitSoftware, "cannot read the system's random source for the token");
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // The high half of each byte goes first, so 0xA7 becomes "a7" and the 16 bytes make 32
  // characters.
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::vector<std::string> HostsOf(const std::string &address, uint16_t port) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (std::find(hosts.begin(), hosts.end(), address + p) == hosts.end()) hosts.push_back(address + p);
  return hosts;
}

std::optional<HttpResponse> Refusal(const AccessRules &rules, const HttpRequest &request) {
  const std::string host = request.Header("host");
  const auto named = [&](const std::string &known) { return kelm::EqualsNoCaseAscii(host, known); };
  // The host is checked first, then the method, then the token, so a request that fails several
  // checks gets the answer of the earliest one.
  if (std::none_of(rules.hosts.begin(), rules.hosts.end(), named))
    return ErrorResponse(421, "this server does not answer for the host \"" + request.Header("host") + "\"");
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = ErrorResponse(405, "only GET and HEAD: nothing here changes the database");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  const bool given = SameSecret(request.Param("token"), rules.token) ||
                     SameSecret(request.Header("x-kelmlog-token"), rules.token) ||
                     SameSecret(CookieValue(request.Header("cookie"), kTokenCookie), rules.token);
  if (!given) return ErrorResponse(403, "the token that kelmlog serve printed is needed");
  return std::nullopt;
}

std::string TokenCookie(const AccessRules &rules) {
  return std::string(kTokenCookie) + "=" + rules.token + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace kelmlog
