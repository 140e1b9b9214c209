/*
 * Parses --to and --socket into a Target, checks that a local one is there, and carries messages
 * to it through a Sender. The Sender connects when a send finds no open socket, and a failed send
 * closes it, so a caller only repeats Send with the same message until it returns true. Over UDP,
 * word of a refusal can come after the send that caused it; so the last datagram is kept, and
 * SendDatagram and Settle share two flags: resendLast_ (it has to go again) and doubtful_ (wait
 * for a refusal after each send).
 */
#include "kelmlog/forward/forward_target.h"

#include "common/text.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/program/errors.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

// For each address: a host with three that do not answer can hold Connect for 15 s.
constexpr int kConnectTimeoutMs = 5000;

// A host name as DNS has them: letters, digits, "-", "_" and "." in labels
// of at most 63 octets, at most 253 in all.
bool IsHostName(const std::string &host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  size_t label = 0;
  for (const char c : host) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // A dot needs a label before it, so "a..b" is refused, while one dot at the end passes. A
    // numeric IPv4 address passes as well.
    if (c == '.' ? label == 0 : !word) return false;
    label = c == '.' ? 0 : label + 1;
    if (label > 63) return false;
  }
  return true;
}

// "tcp:HOST:PORT" or "udp:HOST:PORT": the host (an IPv6 address without its
// brackets) and the port.
void NetTarget(const std::string &to, Target &target) {
  const auto refuse = [&] {
    throw Failure(kExitUsage, "--to " + to +
                                  ": HOST:PORT must be a host name, a numeric IPv4 address or an IPv6 address in "
                                  "brackets ([::1]), and a port (1 to 65535)");
  };
  const size_t colon = to.rfind(':');
  // The last colon is at 3 in "tcp:host" (no port) and at 4 in "tcp::514" (no host).
  if (colon <= 4) refuse();
  std::string host = to.substr(4, colon - 4);
  const std::string port = to.substr(colon + 1);
  // Five digits at most keep stol from overflowing; anything else becomes 0 and fails the range
  // check.
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  const long number = digits ? std::stol(port) : 0;
  if (number < 1 || number > 65535) refuse();
  kelm::platform::NetAddress address;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    // The colon is asked for so that an IPv4 address in brackets is refused.
    if (host.find(':') == std::string::npos || !kelm::platform::ParseNumericHost(host, address)) refuse();
  } else if (!IsHostName(host)) {
    refuse();
  }
  target.host = host;
  target.port = static_cast<uint16_t>(number);
}

}  // namespace

Target ParseTarget(const std::string &to, const std::string &socket) {
  Target target;
  target.name = to;
  if (to == "syslog" || to == "journal") {
    target.kind = to == "syslog" ? TargetKind::kSyslog : TargetKind::kJournal;
    target.socketPath = !socket.empty() ? socket : to == "syslog" ? kSyslogSocket : kJournalSocket;
    // The cursor file stores this name and is refused for a target of another name, so each socket
    // path counts as its own target.
    if (!socket.empty()) target.name += ":" + socket;
    return target;
  }
  if (!socket.empty()) throw Failure(kExitUsage, "--socket: only with --to syslog or --to journal");
  if (to.compare(0, 4, "tcp:") == 0 || to.compare(0, 4, "udp:") == 0) {
    target.kind = to[0] == 't' ? TargetKind::kTcp : TargetKind::kUdp;
    NetTarget(to, target);
    return target;
  }
  throw Failure(kExitUsage, "--to " + to + ": the targets are syslog, journal, tcp:HOST:PORT and udp:HOST:PORT");
}

void CheckTargetPresent(const Target &target) {
  // A network receiver is not looked for here; its absence shows at the first send, which can be
  // tried again.
  if (!target.local()) return;
  const char *what = target.kind == TargetKind::kJournal ? "the systemd journal" : "the local syslog socket";
  if (!kelm::platform::LocalDatagramSocketsSupported())
    throw Failure(kExitUnavailable, std::string("cannot forward to ") + what + ": this system has no local datagram sockets");
  const std::u16string path = kelm::Utf8ToUtf16(target.socketPath);
  if (kelm::platform::KindOfFile(path.c_str()) == kelm::platform::FileKind::Missing)
    throw Failure(kExitUnavailable,
                  std::string("cannot forward to ") + what + ": it is not present here (no socket " + target.socketPath + ")");
}

// Reads the last socket error, so it is called before socket_.Close(). It returns false so that
// callers can return its result.
bool Sender::Fail(const std::string &what) {
  error_ = what + kelm::platform::LastSocketError();
  return false;
}

// Over TCP each address of the host is tried in turn; a datagram goes to
// the first one.
bool Sender::Connect() {
  using kelm::platform::Socket;
  if (target_.local()) {
    socket_ = Socket::ConnectLocalDatagram(kelm::Utf8ToUtf16(target_.socketPath).c_str());
    return socket_.ok() || Fail("cannot connect: ");
  }
  const bool stream = target_.kind == TargetKind::kTcp;
  kelm::platform::NetAddress numeric;
  // A numeric address is used as it is, without a lookup.
  const auto addresses = kelm::platform::ParseNumericHost(target_.host, numeric)
                             ? std::vector<kelm::platform::NetAddress>{numeric}
                             : kelm::platform::ResolveHost(target_.host, target_.port, stream);
  if (addresses.empty()) return Fail("");
  for (kelm::platform::NetAddress address : addresses) {
    address.port = target_.port;
    socket_ = stream ? Socket::ConnectTcp(address, kConnectTimeoutMs) : Socket::ConnectUdp(address);
    if (socket_.ok() || !stream) break;
  }
  return socket_.ok() || Fail("cannot connect: ");
}

// Example: A went out and was refused before B is sent. The call for B notes the refusal, sends A
// again, waits up to kConfirmMs, then sends B and waits again; with no new refusal, sent_ has
// grown by 2 and refused_ by 1.
bool Sender::SendDatagram(const std::string &message) {
  using kelm::platform::SocketFailure;
  if (!socket_.ok() && !Connect()) return false;
  // Word of a refusal that came since the last send.
  if (!doubtful_ && socket_.Refused(0)) {
    ++refused_;
    resendLast_ = doubtful_ = true;
  }
  const std::string *const order[] = {&lastDatagram_, &message};
  for (const std::string *datagram : order) {
    // The last datagram goes first, to keep the order of events, and only when it is owed.
    if (datagram == &lastDatagram_ && (!resendLast_ || lastDatagram_.empty())) continue;
    if (!socket_.Send(datagram->data(), datagram->size())) {
      if (kelm::platform::LastSocketFailure() == SocketFailure::kRefused) {
        ++refused_;
        // A refusal reported by the send itself is of an earlier datagram, so the last one is owed
        // again.
        resendLast_ = doubtful_ = true;
      } else if (kelm::platform::LastSocketFailure() != SocketFailure::kInterrupted) {
        // An interrupted send is no failure to count: the caller takes it for a stop request.
        ++failedHere_;
      }
      Fail("cannot send: ");
      socket_.Close();
      return false;
    }
    ++sent_;
    if (doubtful_ && socket_.Refused(kConfirmMs)) {
      ++refused_;
      Fail("cannot send: the receiver refused the datagram: ");
      socket_.Close();
      // This very one was refused: the message is sent again by the next
      // call, the last datagram with it only when it was the one refused.
      resendLast_ = datagram == &lastDatagram_;
      return false;
    }
    if (datagram == &lastDatagram_) resendLast_ = false;
  }
  // Only a message that went out becomes the last datagram; one that failed stays with the caller,
  // who sends it again.
  doubtful_ = false;
  lastDatagram_ = message;
  return true;
}

bool Sender::Settle() {
  if (target_.kind != TargetKind::kUdp || lastDatagram_.empty()) return true;
  // With nothing owed, this waits once for a late refusal of the last datagram. A closed socket
  // has nothing to tell, and that counts as settled.
  if (!resendLast_) {
    if (!socket_.ok() || !socket_.Refused(kConfirmMs)) return true;
    ++refused_;
    resendLast_ = doubtful_ = true;
  }
  if (!socket_.ok() && !Connect()) return false;
  bool refused = false;
  if (socket_.Send(lastDatagram_.data(), lastDatagram_.size())) {
    ++sent_;
    if (!(refused = socket_.Refused(kConfirmMs))) {
      // Without this the caller would still hold the event for doubtful and leave it to the next
      // run.
      resendLast_ = doubtful_ = false;
      return true;
    }
    ++refused_;
  }
  // The wording tells a datagram that went out and was refused from one that could not be sent.
  Fail(refused ? "cannot send: the receiver refused the datagram: " : "cannot send: ");
  socket_.Close();
  return false;
}

bool Sender::Send(const std::string &message) {
  if (target_.kind == TargetKind::kUdp) return SendDatagram(message);
  const bool stream = target_.kind == TargetKind::kTcp;
  // A receiver that closed the connection would lose what is sent next.
  if (stream && socket_.ok() && socket_.PeerGone()) socket_.Close();
  if (!socket_.ok() && !Connect()) return false;
  // A stream does not keep messages apart, so each one carries its length; a local datagram is
  // sent as it is.
  const std::string bytes = stream ? OctetCounted(message) : message;
  if (socket_.Send(bytes.data(), bytes.size())) {
    ++sent_;
    return true;
  }
  Fail("cannot send: ");
  // A stream cut in a message is not used again; a datagram socket goes to
  // a receiver that may have come back under the same name.
  socket_.Close();
  return false;
}

}  // namespace kelmlog
