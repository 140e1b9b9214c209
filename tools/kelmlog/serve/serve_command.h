// kelmlog serve: a web page of the events and its JSON API on a local
// address, until a stop request (Ctrl+C, SIGTERM). It prints the page's
// address with a token that every request needs, and reads the database as
// show does, never writing.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "kelmlog/host/host.h"
#include "kelmlog/platform/socket.h"

namespace kelmlog {

struct ServeOptions {
  std::string listen = "127.0.0.1:0";  // ADDRESS:PORT; port 0: one the system picks
};

// Where the server listens: the address as written (an IPv6 one in
// brackets) and as the socket takes it.
struct ListenAddress {
  std::string host;
  kelm::platform::NetAddress net;
};

// ADDRESS:PORT with an IPv4 address, an IPv6 one in brackets ([::1]:8080)
// or localhost; false for anything else (no name lookup).
bool ParseListenAddress(const std::string &text, ListenAddress &address);

void AddServeOptions(CLI::App &command, ServeOptions &options);

int RunServe(const GlobalOptions &global, const ServeOptions &options);

}  // namespace kelmlog
