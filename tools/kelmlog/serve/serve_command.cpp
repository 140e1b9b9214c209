/*
 * Runs the serve command: it checks the address, opens the log, listens, prints the page's address
 * with a fresh token and serves until a stop is requested. The listening socket exists before
 * anything is printed, so the address shown has the real port. The access rules, the API and the
 * stop test live in RunServe, and every connection's thread uses them by reference.
 */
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

bool IsLoopback(const kelm::platform::NetAddress &address) {
  return address.v6 ? address.host6 == kelm::platform::Loopback6(0).host6 : (address.host >> 24) == 127;
}

bool IsAnyAddress(const kelm::platform::NetAddress &address) {
  return address.v6 ? address.host6 == kelm::platform::NetAddress().host6 : address.host == 0;
}

}  // namespace

bool ParseListenAddress(const std::string &text, ListenAddress &address) {
  // The last colon, because an IPv6 address has colons of its own: "[::1]:8080" splits into
  // "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const auto port = DecimalNumber(text.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535) return false;
  address.host = text.substr(0, colon);
  std::string numeric = address.host;
  const bool bracketed = numeric.size() > 2 && numeric.front() == '[' && numeric.back() == ']';
  if (bracketed) numeric = numeric.substr(1, numeric.size() - 2);
  if (address.host == "localhost") {
    address.net = kelm::platform::NetAddress{kelm::platform::kLoopback};
  } else if (!kelm::platform::ParseNumericHost(numeric, address.net) || address.net.v6 != bracketed) {
    return false;
  }
  // Set last, since the branches above fill in address.net; the cast fits because the range was
  // checked.
  address.net.port = static_cast<uint16_t>(*port);
  return true;
}

void AddServeOptions(CLI::App &command, ServeOptions &options) {
  command
      .add_option("--listen", options.listen,
                  "the address and port to serve at (default 127.0.0.1:0, port 0: any free one, printed; [::1]:PORT "
                  "for IPv6); an address other than the loopback one lets other machines ask, and is warned of")
      ->check([](const std::string &text) {
        // The parsed address is thrown away: this only reports a bad one while the options are
        // read, and RunServe parses the text again.
        ListenAddress address;
        return ParseListenAddress(text, address)
                   ? std::string()
                   : "ADDRESS:PORT must be an IPv4 address, an IPv6 one in brackets or localhost, and a port, not \"" +
                         text + "\"";
      })
      ->type_name("ADDRESS:PORT");
  command.footer(
      "It prints the page's address, with the token that every request needs, and serves until Ctrl+C or "
      "SIGTERM. The page and its API (/api/events, /api/event/ID, /api/timeline, /api/sources, /api/types, "
      "/api/live) only read the database.");
}

int RunServe(const GlobalOptions &global, const ServeOptions &options) {
  ListenAddress at;
  if (!ParseListenAddress(options.listen, at))
    throw Failure(kExitUsage, "--listen: \"" + options.listen + "\" is no address and port");
  Host host(global);
  const auto log = host.OpenForReading();
  kelm::platform::Socket listener = kelm::platform::Socket::ListenTcp(at.net);
  if (!listener.ok())
    throw Failure(kExitUnavailable, "cannot listen at " + options.listen + ": " + kelm::platform::LastSocketError());
  // Asked of the socket, because with port 0 the system picks the port.
  const uint16_t port = listener.LocalPort();
  if (!IsLoopback(at.net)) Warn("serving at " + at.host + ", which other machines can reach; the token still applies");
  AccessRules rules{NewToken(), HostsOf(at.host, port)};
  // Any address: the page is asked for by this machine's name as well.
  if (IsAnyAddress(at.net)) {
    const std::string name = kelm::platform::MachineName();
    if (!name.empty()) rules.hosts.push_back(name + ":" + std::to_string(port));
  }
  EventApi api(host, *log);
  kelm::platform::CatchStopRequests();
  // The same test ends the accept loop and is handed to the live streams; without it there, Run
  // would wait for a stream whose client stays.
  const auto stop = [] { return kelm::platform::StopRequested(); };
  // The handler captures by reference, so the server is declared after all it uses: it is
  // destroyed first, and its destructor joins the threads.
  HttpServer server(std::move(listener), [&](const HttpRequest &request, HttpConnection &connection) {
    Route(rules, api, request, connection, stop);
  });
  const std::string shown = !IsAnyAddress(at.net) ? at.host : at.net.v6 ? "[::1]" : "127.0.0.1";
  Print("http://" + shown + ":" + std::to_string(port) + "/?token=" + rules.token + "\n");
  server.Run(stop);
  return 0;
}

}  // namespace kelmlog
