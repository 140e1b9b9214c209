#include "kelmlog/serve/serve_command.h"

#include "kelmlog/platform/socket.h"
#include "kelmlog/platform/stop_signal.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "kelmlog/serve/access_rules.h"
#include "kelmlog/serve/api_filter.h"
#include "kelmlog/serve/event_api.h"
#include "kelmlog/serve/routes.h"

namespace kelmlog {
namespace {

bool IsLoopback(uint32_t host) { return (host >> 24) == 127; }

}  // namespace

bool ParseListenAddress(const std::string &text, std::string &address, uint16_t &port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  address = text.substr(0, colon);
  const auto number = DecimalNumber(text.substr(colon + 1));
  uint32_t host = 0;
  if (!number || *number < 0 || *number > 65535 || !kelm::platform::ParseNetHost(address, host)) return false;
  port = static_cast<uint16_t>(*number);
  return true;
}

void AddServeOptions(CLI::App &command, ServeOptions &options) {
  command
      .add_option("--listen", options.listen,
                  "the IPv4 address and port to serve at (default 127.0.0.1:0, port 0: any free one, printed); an "
                  "address other than the loopback one lets other machines ask, and is warned of")
      ->check([](const std::string &text) {
        std::string address;
        uint16_t port = 0;
        return ParseListenAddress(text, address, port)
                   ? std::string()
                   : "ADDRESS:PORT must be an IPv4 address (or localhost) and a port, not \"" + text + "\"";
      })
      ->type_name("ADDRESS:PORT");
  command.footer(
      "It prints the page's address, with the token that every request needs, and serves until Ctrl+C or "
      "SIGTERM. The page and its API (/api/events, /api/event/ID, /api/timeline, /api/sources, /api/types, "
      "/api/live) only read the database.");
}

int RunServe(const GlobalOptions &global, const ServeOptions &options) {
  std::string address;
  uint16_t port = 0;
  if (!ParseListenAddress(options.listen, address, port))
    throw Failure(kExitUsage, "--listen: \"" + options.listen + "\" is no IPv4 address and port");
  uint32_t ip = 0;
  kelm::platform::ParseNetHost(address, ip);
  Host host(global);
  const auto log = host.OpenForReading();
  kelm::platform::Socket listener = kelm::platform::Socket::ListenTcp({ip, port});
  if (!listener.ok())
    throw Failure(kExitUnavailable, "cannot listen at " + options.listen + ": " + kelm::platform::LastSocketError());
  port = listener.LocalPort();
  if (!IsLoopback(ip)) Warn("serving at " + address + ", which other machines can reach; the token still applies");
  AccessRules rules{NewToken(), HostsOf(address, port)};
  // Any address: the page is asked for by this machine's name as well.
  if (ip == 0) {
    const std::string name = kelm::platform::MachineName();
    if (!name.empty()) rules.hosts.push_back(name + ":" + std::to_string(port));
  }
  EventApi api(host, *log);
  kelm::platform::CatchStopRequests();
  const auto stop = [] { return kelm::platform::StopRequested(); };
  HttpServer server(std::move(listener), [&](const HttpRequest &request, HttpConnection &connection) {
    Route(rules, api, request, connection, stop);
  });
  const std::string shown = ip == 0 ? "127.0.0.1" : address;
  Print("http://" + shown + ":" + std::to_string(port) + "/?token=" + rules.token + "\n");
  server.Run(stop);
  return 0;
}

}  // namespace kelmlog
