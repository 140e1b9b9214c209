// What kelmlog serve answers at each path, once the access rules take the
// request: the page at "/" (which also gets the token's cookie), its files
// at /assets/NAME, and the JSON API (event_api.h) under /api/.
#pragma once

#include <functional>

#include "kelmlog/serve/access_rules.h"
#include "kelmlog/serve/event_api.h"
#include "kelmlog/serve/http_server.h"

namespace kelmlog {

void Route(const AccessRules &rules, EventApi &api, const HttpRequest &request, HttpConnection &connection,
           const std::function<bool()> &stop);

}  // namespace kelmlog
