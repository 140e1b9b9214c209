// kelmlog serve: a web page of the events and its JSON API on a local
// address, until a stop request (Ctrl+C, SIGTERM). It prints the page's
// address with a token that every request needs, and reads the database as
// show does, never writing.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "kelmlog/host/host.h"

namespace kelmlog {

struct ServeOptions {
  std::string listen = "127.0.0.1:0";  // ADDRESS:PORT; port 0: one the system picks
};

// An IPv4 address (or localhost) and a port; false for anything else.
bool ParseListenAddress(const std::string &text, std::string &address, uint16_t &port);

void AddServeOptions(CLI::App &command, ServeOptions &options);

int RunServe(const GlobalOptions &global, const ServeOptions &options);

}  // namespace kelmlog
