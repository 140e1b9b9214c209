// Who may ask the web server anything: a request must name this server in
// its Host field (a page of another site that a DNS answer points at the
// loopback address names its own), use GET or HEAD (nothing changes), and
// carry the token printed at start: in the query, in the X-Kelmlog-Token
// field, or as the cookie that the first authorised load of the page sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog/serve/http_server.h"

namespace kelmlog {

constexpr const char *kTokenCookie = "kelmlog_token";

struct AccessRules {
  std::string token;
  std::vector<std::string> hosts;  // the Host values taken, as "name:port"
};

// 128 bits of the system's random source in hexadecimal; throws Failure
// when it cannot be read.
std::string NewToken();

// The Host values of a server listening at address:port: the loopback
// names, and the address itself.
std::vector<std::string> HostsOf(const std::string &address, uint16_t port);

// The answer to a request that the rules refuse (421 for another host,
// 405 for another method, 403 without the token); none for one they take.
std::optional<HttpResponse> Refusal(const AccessRules &rules, const HttpRequest &request);

// The Set-Cookie value that gives the page the token.
std::string TokenCookie(const AccessRules &rules);

}  // namespace kelmlog
