// Sockets for kelmlog's forwarding and its web server; the library itself
// never uses them, and they are kept out of its DLL (no Winsock import).
// IPv4 and IPv6 over TCP and UDP on both systems (host names through
// getaddrinfo), and local datagram sockets (a path, as /dev/log) where the
// system has them. Receiving datagrams is the tests'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <string>
#include <vector>

#include "common/text.h"

namespace kelm::platform {

// An IPv4 address (host, in host order) or an IPv6 one (v6, its 16 bytes
// in host6), and a port in host order.
struct NetAddress {
  uint32_t host = 0;
  uint16_t port = 0;
  bool v6 = false;
  std::array<uint8_t, 16> host6{};
};

constexpr uint32_t kLoopback = 0x7f000001;
// ::1
NetAddress Loopback6(uint16_t port);

// A numeric IPv4 address ("127.0.0.1") or IPv6 address ("::1", without
// brackets); false for anything else (no name lookup).
bool ParseNumericHost(const std::string &text, NetAddress &address);

// The addresses of a host (a name or a numeric address) for the port, in
// the order the resolver prefers them; empty (and the reason kept, see
// LastSocketError) when there is none. stream: for TCP, else UDP.
std::vector<NetAddress> ResolveHost(const std::string &host, uint16_t port, bool stream);

// Whether this machine can use IPv6 on its loopback interface.
bool Ipv6LoopbackSupported();

// Whether local datagram sockets exist here (not on Windows).
bool LocalDatagramSocketsSupported();

// The name of this machine; empty when it cannot be read.
std::string MachineName();

// What the last failing call of this thread met, as a short text
// ("connection refused"), and of what kind.
std::string LastSocketError();
enum class SocketFailure {
  kOther,
  kRefused,      // the receiver refused (nothing listens there)
  kInterrupted,  // a stop request came while the call waited
};
SocketFailure LastSocketFailure();

// Owns one socket; calls fail on a socket that is not ok.
class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket &&other) noexcept;
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  bool ok() const { return handle_ != kNone; }
  void Close();

  // A TCP connection; waits at most timeoutMs for it.
  static Socket ConnectTcp(const NetAddress &to, int timeoutMs);
  // A UDP socket whose datagrams go to the address.
  static Socket ConnectUdp(const NetAddress &to);
  // A local datagram socket whose datagrams go to the socket at path.
  static Socket ConnectLocalDatagram(const WChar *path);
  // A TCP socket listening at the address (port 0: one the system picks).
  static Socket ListenTcp(const NetAddress &at);

  // The port that the socket is bound to; 0 when unknown.
  uint16_t LocalPort() const;
  // A connection of a listening socket; waits at most timeoutMs (not ok
  // when none came).
  Socket Accept(int timeoutMs);
  // The bytes a stream has within timeoutMs, appended to data. False on a
  // timeout, a failure or the end of the stream (eof tells which).
  bool Receive(std::string &data, int timeoutMs, bool *eof = nullptr);

  // Stream: all bytes (on the way when this returns); datagram: one datagram.
  // False on any failure (the peer gone, the datagram refused or too long;
  // also a stop request that comes while the send waits for room).
  bool Send(const void *data, size_t size);
  // A datagram socket: whether the receiver refused a datagram sent before
  // (ICMP port unreachable), waiting at most timeoutMs for word of it; the
  // word is taken, so that the next send does not fail for it.
  bool Refused(int timeoutMs);
  // A stream whose peer has closed or reset it (a look that does not wait
  // and takes nothing that the peer sent).
  bool PeerGone();

 private:
  static constexpr intptr_t kNone = -1;
  explicit Socket(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNone;
};

}  // namespace kelm::platform
