// Sockets on Windows: Winsock 2, started once for the process. Windows has
// no local datagram sockets (its AF_UNIX is a stream socket only).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

#include "kelmlog/platform/inet_address_parts.h"
#include "kelmlog/platform/socket.h"
#include "kelmlog/platform/stop_signal.h"
#include "kelmlog/platform/win32/socket_parts.h"

namespace kelm::platform {
namespace {

using win32::FailSocket;
using win32::InetAddress;
using win32::NewSocket;
using win32::OwnedSocket;
using win32::Prepared;
using win32::SetSocketError;
using win32::SocketsStarted;
using win32::WaitFor;

// Lets unique_ptr give getaddrinfo's list back through freeaddrinfo rather than delete.
struct FreeAddresses {
  void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

}  // namespace

// Tries IPv4 first, then IPv6, and looks up no names. On false the address is left cleared.
bool ParseNumericHost(const std::string &text, NetAddress &address) {
  address = {};
  if (!SocketsStarted()) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address.host = ntohl(v4.s_addr);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  address.v6 = true;
  std::memcpy(address.host6.data(), &v6, 16);
  return true;
}

std::vector<NetAddress> ResolveHost(const std::string &host, uint16_t port, bool stream) {
  std::vector<NetAddress> addresses;
  if (!SocketsStarted()) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo *found = nullptr;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, FreeAddresses> list(found);
  if (result != 0) {
    // FailSocket turns the code into text, which the next line then wraps, as in "cannot resolve
    // db1 (host not found)".
    FailSocket(result);
    SetSocketError(("cannot resolve " + host + " (" + LastSocketError() + ")").c_str());
    return addresses;
  }
  addresses = AddressesOf(found, port);
  if (addresses.empty()) SetSocketError(("no IPv4 or IPv6 address for " + host).c_str());
  return addresses;
}

bool Ipv6LoopbackSupported() {
  // The answer is whether a socket can really be made and bound there; OwnedSocket closes the
  // probe on return.
  OwnedSocket s{Prepared(SOCK_DGRAM, IPPROTO_UDP, Loopback6(0), bind)};
  return s.s != INVALID_SOCKET;
}

bool LocalDatagramSocketsSupported() { return false; }

std::string MachineName() {
  // gethostname is given 255 of these 256 zeroed bytes, so the name ends in a zero whatever its
  // length.
  char name[256] = {};
  if (!SocketsStarted() || gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void Socket::Close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  // With handle_ back at kNone, a second Close does nothing.
  handle_ = kNone;
}

// connect takes no time limit of its own, so the socket is non-blocking while it connects and
// WaitFor bounds the wait. Each early return closes the socket through OwnedSocket; the one handed
// over is blocking again.
Socket Socket::ConnectTcp(const NetAddress &to, int timeoutMs) {
  const win32::SocketAddress a = InetAddress(to);
  OwnedSocket s{NewSocket(a.family(), SOCK_STREAM, IPPROTO_TCP)};
  if (s.s == INVALID_SOCKET) return Socket();
  u_long on = 1, off = 0;
  ioctlsocket(s.s, FIONBIO, &on);
  if (connect(s.s, a.get(), a.size) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      FailSocket(WSAGetLastError());
      return Socket();
    }
    if (WaitFor(s.s, true, timeoutMs) <= 0) return Socket();
    // The wait also ends for a connect that failed, so a positive WaitFor is not yet a connection:
    // SO_ERROR tells which it was.
    int error = 0;
    int length = sizeof error;
    getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    if (error != 0) {
      FailSocket(error);
      return Socket();
    }
  }
  ioctlsocket(s.s, FIONBIO, &off);
  return Socket(static_cast<intptr_t>(s.Release()));
}

Socket Socket::ConnectUdp(const NetAddress &to) {
  const SOCKET s = Prepared(SOCK_DGRAM, IPPROTO_UDP, to, connect);
  return s == INVALID_SOCKET ? Socket() : Socket(static_cast<intptr_t>(s));
}

Socket Socket::ConnectLocalDatagram(const WChar *) {
  SetSocketError("Windows has no local datagram sockets");
  return Socket();
}

Socket Socket::ListenTcp(const NetAddress &at) {
  OwnedSocket s{Prepared(SOCK_STREAM, IPPROTO_TCP, at, bind)};
  if (s.s == INVALID_SOCKET) return Socket();
  if (listen(s.s, 64) != 0) {
    FailSocket(WSAGetLastError());
    return Socket();
  }
  return Socket(static_cast<intptr_t>(s.Release()));
}

// After a bind to port 0 this gives the port that the system chose. The result is 0 when there is
// no socket or its address cannot be read.
uint16_t Socket::LocalPort() const {
  win32::SocketAddress a;
  // getsockname reads size as the room it has and writes the address's real length back into it.
  a.size = sizeof a.storage;
  NetAddress bound;
  if (!ok() || getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr *>(&a.storage), &a.size) != 0 ||
      !win32::FromSocketAddress(a.get(), bound))
    return 0;
  return bound.port;
}

Socket Socket::Accept(int timeoutMs) {
  // A listening socket counts as readable once a connection is waiting.
  if (!ok() || WaitFor(static_cast<SOCKET>(handle_), false, timeoutMs) <= 0) return Socket();
  const SOCKET s = accept(static_cast<SOCKET>(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    FailSocket(WSAGetLastError());
    return Socket();
  }
  return Socket(static_cast<intptr_t>(s));
}

// One call appends at most 16384 bytes. False covers a timeout, a failure and the end of the
// stream; only the end sets *eof.
bool Socket::Receive(std::string &data, int timeoutMs, bool *eof) {
  if (eof) *eof = false;
  if (!ok() || WaitFor(static_cast<SOCKET>(handle_), false, timeoutMs) <= 0) return false;
  char buffer[16384];
  const int n = recv(static_cast<SOCKET>(handle_), buffer, sizeof buffer, 0);
  if (n == SOCKET_ERROR) return FailSocket(WSAGetLastError());
  if (n == 0) {
    if (eof) *eof = true;
    SetSocketError("end of stream");
    return false;
  }
  data.append(buffer, static_cast<size_t>(n));
  return true;
}

// Sends without blocking and waits in select between, so that a stop
// request that comes while the receiver holds back is seen within
// kStopLookMs.
bool Socket::Send(const void *data, size_t size) {
  constexpr int kStopLookMs = 250;
  if (!ok()) return FailSocket(WSAENOTSOCK);
  const SOCKET s = static_cast<SOCKET>(handle_);
  u_long on = 1, off = 0;
  ioctlsocket(s, FIONBIO, &on);
  const char *at = static_cast<const char *>(data);
  bool sent = true;
  while (size > 0) {
    // send takes its length as an int, so 3 GiB goes out in pieces of at most 1 GiB.
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = send(s, at, chunk, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (StopRequested()) {
        SetSocketError("stopped");
        // Has to follow SetSocketError, which resets the kind to kOther.
        win32::SetSocketFailure(SocketFailure::kInterrupted);
        sent = false;
        break;
      }
      // A timeout (0) is no failure here: the loop tries send again, and looks for a stop request
      // if that would still block.
      if (WaitFor(s, true, kStopLookMs) < 0) {
        sent = false;
        break;
      }
      continue;
    }
    if (n == SOCKET_ERROR) {
      sent = FailSocket(WSAGetLastError());
      break;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  ioctlsocket(s, FIONBIO, &off);
  return sent;
}

// Windows tells a connected UDP socket of a refused datagram by failing
// its next receive, Wine by SO_ERROR (and select need not show either): the
// socket is asked both without waiting, again each few milliseconds until
// timeoutMs.
bool Socket::Refused(int timeoutMs) {
  constexpr int kLookMs = 5;
  if (!ok()) return false;
  const SOCKET s = static_cast<SOCKET>(handle_);
  u_long on = 1, off = 0;
  ioctlsocket(s, FIONBIO, &on);
  int error = WSAEWOULDBLOCK;
  // waited counts only the sleeps. With timeoutMs 12 the socket is asked at 0, 5, 10 and 15; with
  // 0 it is asked once.
  for (int waited = 0;; waited += kLookMs) {
    int pending = 0;
    int length = sizeof pending;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&pending), &length) == 0 && pending != 0) {
      error = pending;
      break;
    }
    char byte;
    // A datagram that has arrived is consumed here, and ends the look as not refused.
    const int n = recv(s, &byte, 1, 0);
    error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (error != WSAEWOULDBLOCK || waited >= timeoutMs) break;
    Sleep(kLookMs);
  }
  ioctlsocket(s, FIONBIO, &off);
  if (error == 0 || error == WSAEWOULDBLOCK) return false;
  FailSocket(error);
  return LastSocketFailure() == SocketFailure::kRefused;
}

bool Socket::PeerGone() {
  if (!ok()) return true;
  const SOCKET s = static_cast<SOCKET>(handle_);
  // A peer that is connected but silent leaves nothing to read, so the answer is false without a
  // receive.
  if (WaitFor(s, false, 0) <= 0) return false;
  u_long on = 1, off = 0;
  ioctlsocket(s, FIONBIO, &on);
  char byte;
  // MSG_PEEK leaves the byte in place for the next Receive. A result of 0 means that the peer has
  // closed its side.
  const int n = recv(s, &byte, 1, MSG_PEEK);
  // Taken before ioctlsocket, which can replace the thread's last error.
  const int error = WSAGetLastError();
  ioctlsocket(s, FIONBIO, &off);
  return n == 0 || (n == SOCKET_ERROR && error != WSAEWOULDBLOCK);
}

}  // namespace kelm::platform
