// Sockets on Windows: Winsock 2, started once for the process. Windows has
// no local datagram sockets (its AF_UNIX is a stream socket only).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

#include "kelmlog/platform/socket.h"

namespace kelm::platform {
namespace {

thread_local std::string lastError;

bool Started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) lastError = "Winsock cannot be started";
  return started;
}

bool Fail(int error) {
  char text[64];
  switch (error) {
    case WSAECONNREFUSED: lastError = "connection refused"; break;
    case WSAECONNRESET: lastError = "connection reset by peer"; break;
    case WSAETIMEDOUT: lastError = "timed out"; break;
    case WSAEMSGSIZE: lastError = "message too long"; break;
    default:
      std::snprintf(text, sizeof text, "Winsock error %d", error);
      lastError = text;
  }
  return false;
}

sockaddr_in InetAddress(const NetAddress &address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  return in;
}

SOCKET NewSocket(int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  const SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) Fail(WSAGetLastError());
  return s;
}

// Waits until the socket is ready (for reading, or for writing); 0 on a
// timeout, -1 on failure.
int WaitFor(SOCKET s, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &wait);
  if (n < 0) Fail(WSAGetLastError());
  if (n == 0) lastError = "timed out";
  return n;
}

// A socket handle as the class keeps it, closed again when it goes.
struct Owned {
  SOCKET s;
  ~Owned() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  SOCKET Release() {
    const SOCKET r = s;
    s = INVALID_SOCKET;
    return r;
  }
};

// A new UDP socket connected or bound (step) to the address.
SOCKET PreparedUdp(const NetAddress &address, int(WSAAPI *step)(SOCKET, const sockaddr *, int)) {
  Owned s{NewSocket(SOCK_DGRAM, IPPROTO_UDP)};
  if (s.s == INVALID_SOCKET) return INVALID_SOCKET;
  const sockaddr_in in = InetAddress(address);
  if (step(s.s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
    Fail(WSAGetLastError());
    return INVALID_SOCKET;
  }
  return s.Release();
}

}  // namespace

bool ParseNetHost(const std::string &text, uint32_t &host) {
  if (text == "localhost") {
    host = kLoopback;
    return true;
  }
  in_addr address{};
  if (!Started() || inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  host = ntohl(address.s_addr);
  return true;
}

bool LocalDatagramSocketsSupported() { return false; }

std::string MachineName() {
  char name[256] = {};
  if (!Started() || gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string LastSocketError() { return lastError; }

void Socket::Close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

Socket Socket::ConnectTcp(const NetAddress &to, int timeoutMs) {
  Owned s{NewSocket(SOCK_STREAM, IPPROTO_TCP)};
  if (s.s == INVALID_SOCKET) return Socket();
  u_long on = 1, off = 0;
  ioctlsocket(s.s, FIONBIO, &on);
  const sockaddr_in in = InetAddress(to);
  if (connect(s.s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      Fail(WSAGetLastError());
      return Socket();
    }
    if (WaitFor(s.s, true, timeoutMs) <= 0) return Socket();
    int error = 0;
    int length = sizeof error;
    getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    if (error != 0) {
      Fail(error);
      return Socket();
    }
  }
  ioctlsocket(s.s, FIONBIO, &off);
  return Socket(static_cast<intptr_t>(s.Release()));
}

Socket Socket::ConnectUdp(const NetAddress &to) {
  const SOCKET s = PreparedUdp(to, connect);
  return s == INVALID_SOCKET ? Socket() : Socket(static_cast<intptr_t>(s));
}

Socket Socket::ConnectLocalDatagram(const WChar *) {
  lastError = "Windows has no local datagram sockets";
  return Socket();
}

bool Socket::Send(const void *data, size_t size) {
  if (!ok()) return Fail(WSAENOTSOCK);
  const char *at = static_cast<const char *>(data);
  do {
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = send(static_cast<SOCKET>(handle_), at, chunk, 0);
    if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
    at += n;
    size -= static_cast<size_t>(n);
  } while (size > 0);
  return true;
}

bool Socket::PeerGone() {
  if (!ok()) return true;
  const SOCKET s = static_cast<SOCKET>(handle_);
  if (WaitFor(s, false, 0) <= 0) return false;
  u_long on = 1, off = 0;
  ioctlsocket(s, FIONBIO, &on);
  char byte;
  const int n = recv(s, &byte, 1, MSG_PEEK);
  const int error = WSAGetLastError();
  ioctlsocket(s, FIONBIO, &off);
  return n == 0 || (n == SOCKET_ERROR && error != WSAEWOULDBLOCK);
}

}  // namespace kelm::platform
