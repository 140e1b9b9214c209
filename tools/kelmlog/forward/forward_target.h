// Where kelmlog forward sends events, and the connection to it:
//   syslog                  the local syslog socket (/dev/log), datagrams
//   journal                 the systemd journal's native socket
//                           (/run/systemd/journal/socket), datagrams
//   tcp:HOST:PORT           RFC 5424 over TCP with RFC 6587 octet counting
//   udp:HOST:PORT           RFC 5424 over UDP, one message per datagram
// HOST is a host name, a numeric IPv4 address or an IPv6 address in
// brackets ("[::1]"). A name is looked up at each connection, so that a
// receiver that moves is followed; one that cannot be looked up counts as a
// receiver that is away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/platform/socket.h"

namespace kelmlog {

enum class TargetKind { kSyslog, kJournal, kTcp, kUdp };

struct Target {
  TargetKind kind = TargetKind::kSyslog;
  std::string name;        // as given, "tcp:127.0.0.1:514"
  std::string socketPath;  // syslog and journal: the socket
  std::string host;        // tcp and udp: the name or address, no brackets
  uint16_t port = 0;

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
//
// A datagram that a UDP receiver refused (nothing listened: ICMP port
// unreachable) is heard of only after it went, as the failure of a later
// send or an error waiting on the socket. The sender keeps the last datagram
// it sent; once it hears of a refusal it sends that one again first, and
// until a datagram goes without being refused within kConfirmMs, it waits
// that long after each one to be sure. So a receiver that restarts loses
// nothing that went at a bounded rate, at worst takes one datagram twice.
class Sender {
 public:
  explicit Sender(Target target) : target_(std::move(target)) {}
  // False when the message could not be sent; error() tells why.
  bool Send(const std::string &message);
  // At the end of a run: the last datagram watched for a refusal, and sent
  // again if one comes; false when it could not go (error() tells why).
  bool Settle();
  const std::string &error() const { return error_; }
  const Target &target() const { return target_; }

  // Whether the last message that went may not have reached the receiver
  // (a refusal was heard of since, and it has not gone again).
  bool lastInDoubt() const { return resendLast_ && !lastDatagram_.empty(); }
  // Datagrams sent (each time one went), refusals heard of, and UDP sends
  // that this system failed otherwise (its queue full: the datagram did not
  // go, and goes again).
  uint64_t sent() const { return sent_; }
  uint64_t refused() const { return refused_; }
  uint64_t failedHere() const { return failedHere_; }

  // How long a datagram sent while the receiver is in doubt is watched for
  // a refusal.
  static constexpr int kConfirmMs = 200;

 private:
  bool Connect();
  bool SendDatagram(const std::string &message);
  bool Fail(const std::string &what);

  Target target_;
  kelm::platform::Socket socket_;
  std::string error_;
  uint64_t sent_ = 0;
  uint64_t refused_ = 0;
  uint64_t failedHere_ = 0;
  std::string lastDatagram_;
  bool resendLast_ = false;  // a datagram was refused: the last one goes again
  bool doubtful_ = false;    // each datagram is watched for a refusal
};

}  // namespace kelmlog
