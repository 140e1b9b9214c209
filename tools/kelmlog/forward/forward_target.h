// Where kelmlog forward sends events, and the connection to it:
//   syslog                  the local syslog socket (/dev/log), datagrams
//   journal                 the systemd journal's native socket
//                           (/run/systemd/journal/socket), datagrams
//   tcp:HOST:PORT           RFC 5424 over TCP with RFC 6587 octet counting
//   udp:HOST:PORT           RFC 5424 over UDP, one message per datagram
// HOST is a numeric IPv4 address or localhost.
#pragma once

#include <string>

#include "kelmlog/platform/socket.h"

namespace kelmlog {

enum class TargetKind { kSyslog, kJournal, kTcp, kUdp };

struct Target {
  TargetKind kind = TargetKind::kSyslog;
  std::string name;        // as given, "tcp:127.0.0.1:514"
  std::string socketPath;  // syslog and journal: the socket
  kelm::platform::NetAddress address;

  bool local() const { return kind == TargetKind::kSyslog || kind == TargetKind::kJournal; }
};

constexpr const char *kSyslogSocket = "/dev/log";
constexpr const char *kJournalSocket = "/run/systemd/journal/socket";

// The target of --to; socket (--socket) names another socket for syslog and
// journal. Throws Failure with kExitUsage for anything else.
Target ParseTarget(const std::string &to, const std::string &socket);

// Throws Failure with kExitUnavailable when a local target's socket is not
// there (or the system has none).
void CheckTargetPresent(const Target &target);

// Sends one message at a time, connecting (again) as needed.
class Sender {
 public:
  explicit Sender(Target target) : target_(std::move(target)) {}
  // False when the message could not be sent; error() tells why.
  bool Send(const std::string &message);
  const std::string &error() const { return error_; }
  const Target &target() const { return target_; }

 private:
  bool Connect();

  Target target_;
  kelm::platform::Socket socket_;
  std::string error_;
};

}  // namespace kelmlog
