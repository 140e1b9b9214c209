// A small HTTP/1.1 server for kelmlog serve: one request per connection
// (each answer closes it), each connection in a thread of its own, a bounded
// number of them at once. Every answer carries the fields that keep a
// browser from loading anything from elsewhere, sniffing types, caching or
// passing the address (with its token) on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelmlog/platform/socket.h"
#include "kelmlog/serve/http_request.h"

namespace kelmlog {

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further fields
};

// An answer of status with a JSON body {"error": message}.
HttpResponse ErrorResponse(int status, const std::string &message);

// The head of a response: the status line, the fields every answer
// carries, the response's own; with a length unless streamed.
std::string ResponseHead(const HttpResponse &response, bool streamed);

class HttpConnection {
 public:
  explicit HttpConnection(kelm::platform::Socket socket) : socket_(std::move(socket)) {}

  // Sends a whole answer (its head only for a HEAD request).
  void Answer(const HttpRequest &request, const HttpResponse &response);
  // Sends the head of an answer whose body follows through Send until the
  // connection closes.
  bool BeginStream(const HttpResponse &head);
  bool Send(const std::string &bytes);
  bool PeerGone() { return socket_.PeerGone(); }

  kelm::platform::Socket &socket() { return socket_; }

 private:
  kelm::platform::Socket socket_;
};

using HttpHandler = std::function<void(const HttpRequest &, HttpConnection &)>;

class HttpServer {
 public:
  // Connections served at once; one more is answered 503.
  static constexpr size_t kMostConnections = 32;

  HttpServer(kelm::platform::Socket listener, HttpHandler handler);
  // Waits for the connections still being served.
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Accepts connections until stop answers true (asked a few times a
  // second); a handler that streams looks at stopping().
  void Run(const std::function<bool()> &stop);
  bool stopping() const { return stopping_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Serve(kelm::platform::Socket socket);
  void Reap(bool all);

  kelm::platform::Socket listener_;
  HttpHandler handler_;
  std::atomic<bool> stopping_{false};
  std::vector<Worker> workers_;
};

}  // namespace kelmlog
