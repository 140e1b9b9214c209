/*
 * Takes a parsed request through the access rules and then to a page file, an API answer or the
 * live stream. Route sends everything itself; Answer only builds the responses that are complete
 * at once, and unknown paths end in a 404 there.
 */
#include "kelmlog/serve/routes.h"

#include <string>

#include "kelmlog/program/errors.h"
#include "kelmlog/serve/api_filter.h"
#include "kelmlog/serve/page_files.h"

namespace kelmlog {
namespace {

HttpResponse FileResponse(const PageFile &file) {
  HttpResponse response;
  response.contentType = MediaTypeOf(file.name);
  response.body.assign(reinterpret_cast<const char *>(file.data), file.size);
  return response;
}

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The answer of the paths that answer at once.
HttpResponse Answer(const AccessRules &rules, EventApi &api, const HttpRequest &request) {
  const std::string &path = request.path;
  if (path == "/") {
    const PageFile *page = FindPageFile("index.html");
    if (!page) return ErrorResponse(404, "this build has no page");
    HttpResponse response = FileResponse(*page);
    response.headers.emplace_back("Set-Cookie", TokenCookie(rules));
    return response;
  }
  if (StartsWith(path, "/assets/")) {
    // 8 is the length of "/assets/", so "/assets/app.js" looks up "app.js".
    const PageFile *file = FindPageFile(path.substr(8));
    return file ? FileResponse(*file) : ErrorResponse(404, "no such file: " + path);
  }
  if (path == "/api/events") return api.Events(request);
  if (path == "/api/timeline") return api.Timeline(request);
  if (path == "/api/sources") return api.Sources();
  if (path == "/api/types") return api.Types();
  if (StartsWith(path, "/api/event/")) {
    // 11 is the length of "/api/event/"; its last slash keeps "/api/events" from matching. An id
    // that is no number is answered 404 without asking the database.
    const auto id = DecimalNumber(path.substr(11));
    return id ? api.Event(*id) : ErrorResponse(404, "no event has the id \"" + path.substr(11) + "\"");
  }
  return ErrorResponse(404, "nothing here: " + path);
}

}  // namespace

void Route(const AccessRules &rules, EventApi &api, const HttpRequest &request, HttpConnection &connection,
           const std::function<bool()> &stop) {
  // Comes first, so a refused request reaches neither the files nor the database.
  if (const auto refused = Refusal(rules, request)) return connection.Answer(request, *refused);
  try {
    if (request.path == "/api/live" && request.method == "GET") return api.Live(request, connection, stop);
    // Any other method gets the stream's content type without starting a stream, which would hold
    // the thread until the client goes.
    if (request.path == "/api/live") {
      HttpResponse head;
      head.contentType = "text/event-stream; charset=utf-8";
      return connection.Answer(request, head);
    }
    connection.Answer(request, Answer(rules, api, request));
  } catch (const Failure &failure) {
    connection.Answer(request, ErrorResponse(failure.exitCode() == kExitUsage ? 400 : 500, failure.what()));
  }
}

}  // namespace kelmlog
