#include "kelmlog/forward/forward_target.h"

#include "common/text.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/program/errors.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

constexpr int kConnectTimeoutMs = 5000;

kelm::platform::NetAddress NetTarget(const std::string &to) {
  const size_t colon = to.rfind(':');
  const std::string host = to.substr(4, colon - 4), port = to.substr(colon + 1);
  kelm::platform::NetAddress address;
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  const long number = digits ? std::stol(port) : 0;
  if (colon <= 4 || number < 1 || number > 65535 || !kelm::platform::ParseNetHost(host, address.host))
    throw Failure(kExitUsage, "--to " + to + ": HOST:PORT must be a numeric IPv4 address or localhost and a port (1 to 65535)");
  address.port = static_cast<uint16_t>(number);
  return address;
}

}  // namespace

Target ParseTarget(const std::string &to, const std::string &socket) {
  Target target;
  target.name = to;
  if (to == "syslog" || to == "journal") {
    target.kind = to == "syslog" ? TargetKind::kSyslog : TargetKind::kJournal;
    target.socketPath = !socket.empty() ? socket : to == "syslog" ? kSyslogSocket : kJournalSocket;
    if (!socket.empty()) target.name += ":" + socket;
    return target;
  }
  if (!socket.empty()) throw Failure(kExitUsage, "--socket: only with --to syslog or --to journal");
  if (to.compare(0, 4, "tcp:") == 0 || to.compare(0, 4, "udp:") == 0) {
    target.kind = to[0] == 't' ? TargetKind::kTcp : TargetKind::kUdp;
    target.address = NetTarget(to);
    return target;
  }
  throw Failure(kExitUsage, "--to " + to + ": the targets are syslog, journal, tcp:HOST:PORT and udp:HOST:PORT");
}

void CheckTargetPresent(const Target &target) {
  if (!target.local()) return;
  const char *what = target.kind == TargetKind::kJournal ? "the systemd journal" : "the local syslog socket";
  if (!kelm::platform::LocalDatagramSocketsSupported())
    throw Failure(kExitUnavailable, std::string("cannot forward to ") + what + ": this system has no local datagram sockets");
  const std::u16string path = kelm::Utf8ToUtf16(target.socketPath);
  if (kelm::platform::KindOfFile(path.c_str()) == kelm::platform::FileKind::Missing)
    throw Failure(kExitUnavailable,
                  std::string("cannot forward to ") + what + ": it is not present here (no socket " + target.socketPath + ")");
}

bool Sender::Connect() {
  using kelm::platform::Socket;
  switch (target_.kind) {
    case TargetKind::kTcp: socket_ = Socket::ConnectTcp(target_.address, kConnectTimeoutMs); break;
    case TargetKind::kUdp: socket_ = Socket::ConnectUdp(target_.address); break;
    default: socket_ = Socket::ConnectLocalDatagram(kelm::Utf8ToUtf16(target_.socketPath).c_str());
  }
  if (!socket_.ok()) error_ = "cannot connect: " + kelm::platform::LastSocketError();
  return socket_.ok();
}

bool Sender::Send(const std::string &message) {
  const bool stream = target_.kind == TargetKind::kTcp;
  // A receiver that closed the connection would lose what is sent next.
  if (stream && socket_.ok() && socket_.PeerGone()) socket_.Close();
  if (!socket_.ok() && !Connect()) return false;
  const std::string bytes = stream ? OctetCounted(message) : message;
  if (socket_.Send(bytes.data(), bytes.size())) return true;
  error_ = "cannot send: " + kelm::platform::LastSocketError();
  // A stream cut in a message is not used again; a datagram socket goes to
  // a receiver that may have come back under the same name.
  socket_.Close();
  return false;
}

}  // namespace kelmlog
