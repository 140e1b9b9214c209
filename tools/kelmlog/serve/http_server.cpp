/*
 * Accepts connections on one thread and serves each on a thread of its own: Run accepts, Serve
 * reads the head and calls the handler, and Reap joins the threads that are done. The list of
 * workers is touched only by Run and the destructor, not by the serving threads, so it has no
 * lock. What the threads share with Run is the stopping flag and a done flag for each worker.
 */
#include "kelmlog/serve/http_server.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace kelmlog {
namespace {

// A client gets this long to send the head of its request.
constexpr int kHeadWaitMs = 10000;
// The longest wait handed to Accept, so with no client Run still asks stop about five times a
// second.
constexpr int kAcceptWaitMs = 200;

const char *StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

// The head of the request on the socket, within kHeadWaitMs.
HeadParse ReadHead(kelm::platform::Socket &socket, HttpRequest &request) {
  std::string data;
  // One deadline covers the whole head: each Receive gets only the time that is left, so a client
  // sending a byte now and then cannot stretch it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadWaitMs);
  for (;;) {
    const HeadParse parse = ParseRequestHead(data, request);
    if (parse != HeadParse::kIncomplete) return parse;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !socket.Receive(data, static_cast<int>(left))) return HeadParse::kIncomplete;
  }
}

}  // namespace

HttpResponse ErrorResponse(int status, const std::string &message) {
  HttpResponse response;
  response.status = status;
  // A message may quote bytes from the request that are not UTF-8; with the default handler dump
  // would throw on them, here they are replaced.
  response.body = nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

std::string ResponseHead(const HttpResponse &response, bool streamed) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
  head += "Content-Type: " + response.contentType + "\r\n";
  if (!streamed) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head +=
      "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Cache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Connection: close\r\n";
  for (const auto &[name, value] : response.headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

void HttpConnection::Answer(const HttpRequest &request, const HttpResponse &response) {
  std::string bytes = ResponseHead(response, false);
  if (request.method != "HEAD") bytes += response.body;
  socket_.Send(bytes.data(), bytes.size());
}

bool HttpConnection::BeginStream(const HttpResponse &head) { return Send(ResponseHead(head, true)); }

bool HttpConnection::Send(const std::string &bytes) { return socket_.Send(bytes.data(), bytes.size()); }

HttpServer::HttpServer(kelm::platform::Socket listener, HttpHandler handler)
    : listener_(std::move(listener)), handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
  // Set before the join, so that a handler polling stopping() can end; otherwise Reap would wait
  // for it.
  stopping_ = true;
  Reap(true);
}

void HttpServer::Run(const std::function<bool()> &stop) {
  while (!stop()) {
    kelm::platform::Socket socket = listener_.Accept(kAcceptWaitMs);
    // Reaping before the count below keeps finished workers from taking up places.
    Reap(false);
    if (!socket.ok()) continue;
    if (workers_.size() >= kMostConnections) {
      HttpConnection busy(std::move(socket));
      busy.Send(ResponseHead(ErrorResponse(503, "too many connections"), false));
      continue;
    }
    // The flag is shared rather than reached through the Worker, because the vector moves its
    // Workers when it grows or erases.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto serve = [this, done](kelm::platform::Socket s) {
      Serve(std::move(s));
      *done = true;
    };
    workers_.push_back(Worker{std::thread(serve, std::move(socket)), done});
  }
  stopping_ = true;
  // No new connection is taken while Reap waits for those still being served.
  listener_.Close();
  Reap(true);
}

void HttpServer::Serve(kelm::platform::Socket socket) {
  HttpConnection connection(std::move(socket));
  HttpRequest request;
  const HeadParse parse = ReadHead(connection.socket(), request);
  // The client left or ran out of time, so the connection closes without an answer.
  if (parse == HeadParse::kIncomplete) return;
  if (parse == HeadParse::kBad) {
    // The head may have failed after its method was read; with HEAD left there, Answer would drop
    // the error's body.
    request.method = "GET";
    connection.Answer(request, ErrorResponse(400, "not a request this server takes"));
    return;
  }
  try {
    handler_(request, connection);
  } catch (const std::exception &failure) {
    connection.Answer(request, ErrorResponse(500, failure.what()));
  }
}

void HttpServer::Reap(bool all) {
  // Goes from the back, since erasing at i moves only the entries after it, which have been looked
  // at already.
  for (size_t i = workers_.size(); i-- > 0;) {
    if (!all && !*workers_[i].done) continue;
    // A thread must be joined before its object is destroyed, or the program terminates.
    workers_[i].thread.join();
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace kelmlog
