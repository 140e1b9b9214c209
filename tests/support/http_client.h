// A small HTTP/1.1 client of the tests: one request per connection to a
// server on this machine, the answer read until the server closes it (or,
// for a stream, as it comes).
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelmlog/platform/socket.h"

namespace kelm::test {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // A field's value; empty when absent.
  std::string Header(const std::string &lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
  }
};

class HttpClient {
 public:
  // A server at the IPv4 loopback address, or with v6 at ::1.
  explicit HttpClient(uint16_t port, bool v6 = false)
      : to_(v6 ? platform::Loopback6(port) : platform::NetAddress{platform::kLoopback, port}) {}

  // Sends method target with a Host field (unless headers name one) and
  // the further header lines ("Name: value"); the connection stays open.
  bool Send(const std::string &method, const std::string &target, const std::vector<std::string> &headers = {}) {
    socket_ = platform::Socket::ConnectTcp(to_, 10000);
    if (!socket_.ok()) return false;
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const std::string &line : headers) {
      request += line + "\r\n";
      host = host || Lower(line.substr(0, 5)) == "host:";
    }
    if (!host) request += "Host: " + std::string(to_.v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(to_.port) + "\r\n";
    request += "\r\n";
    return socket_.Send(request.data(), request.size());
  }

  // The whole answer, read until the server closes the connection (what
  // came within a long while of a server that never does: a hung server
  // fails the case instead of hanging it).
  HttpAnswer Get(const std::string &target, const std::vector<std::string> &headers = {},
                 const std::string &method = "GET") {
    if (!Send(method, target, headers)) return {};
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (socket_.Receive(data, 30000) && std::chrono::steady_clock::now() < deadline) {
    }
    return Parse(data);
  }

  // What a stream has sent so far, waiting at most timeoutMs for more;
  // false once the server closed it.
  bool ReadMore(std::string &data, int timeoutMs) {
    bool eof = false;
    socket_.Receive(data, timeoutMs, &eof);
    return !eof;
  }

  static HttpAnswer Parse(const std::string &data) {
    HttpAnswer answer;
    const size_t end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
    answer.status = std::stoi(data.substr(9, 3));
    size_t at = data.find("\r\n") + 2;
    while (at < end) {
      const size_t eol = data.find("\r\n", at);
      const std::string line = data.substr(at, eol - at);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        answer.headers[Lower(line.substr(0, colon))] = line.substr(value);
      }
      at = eol + 2;
    }
    answer.body = data.substr(end + 4);
    return answer;
  }

 private:
  static std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  platform::NetAddress to_;
  platform::Socket socket_;
};

}  // namespace kelm::test
