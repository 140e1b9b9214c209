// Receiving sockets on Windows: Winsock 2, waited on with select. Windows has
// no local datagram sockets (its AF_UNIX is a stream socket only).
#include "support/receiving_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

namespace kelm::test {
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
  std::snprintf(text, sizeof text, "Winsock error %d", error);
  lastError = text;
  return false;
}

sockaddr_in InetAddress(const platform::NetAddress &address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  return in;
}

// Waits until the socket has something to read; 0 on a timeout, -1 on failure.
int WaitToRead(SOCKET s, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, &set, nullptr, nullptr, &wait);
  if (n < 0) Fail(WSAGetLastError());
  if (n == 0) lastError = "timed out";
  return n;
}

// A socket handle, closed again when it goes unless released.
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

// A new socket bound to the address; INVALID_SOCKET on failure.
SOCKET Bound(int type, int protocol, const platform::NetAddress &at) {
  if (!Started()) return INVALID_SOCKET;
  Owned s{WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)};
  const sockaddr_in in = InetAddress(at);
  if (s.s == INVALID_SOCKET || bind(s.s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
    Fail(WSAGetLastError());
    return INVALID_SOCKET;
  }
  return s.Release();
}

}  // namespace

void ReceivingSocket::Close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

ReceivingSocket ReceivingSocket::ListenTcp(const platform::NetAddress &at) {
  Owned s{Bound(SOCK_STREAM, IPPROTO_TCP, at)};
  if (s.s == INVALID_SOCKET) return ReceivingSocket();
  if (listen(s.s, 8) != 0) {
    Fail(WSAGetLastError());
    return ReceivingSocket();
  }
  return ReceivingSocket(static_cast<intptr_t>(s.Release()));
}

ReceivingSocket ReceivingSocket::BindUdp(const platform::NetAddress &at) {
  const SOCKET s = Bound(SOCK_DGRAM, IPPROTO_UDP, at);
  return s == INVALID_SOCKET ? ReceivingSocket() : ReceivingSocket(static_cast<intptr_t>(s));
}

ReceivingSocket ReceivingSocket::BindLocalDatagram(const WChar *) {
  lastError = "Windows has no local datagram sockets";
  return ReceivingSocket();
}

uint16_t ReceivingSocket::LocalPort() const {
  sockaddr_in in{};
  int size = sizeof in;
  if (!ok() || getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr *>(&in), &size) != 0) return 0;
  return in.sin_family == AF_INET ? ntohs(in.sin_port) : 0;
}

ReceivingSocket ReceivingSocket::Accept(int timeoutMs) {
  if (!ok() || WaitToRead(static_cast<SOCKET>(handle_), timeoutMs) <= 0) return ReceivingSocket();
  const SOCKET s = accept(static_cast<SOCKET>(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    Fail(WSAGetLastError());
    return ReceivingSocket();
  }
  return ReceivingSocket(static_cast<intptr_t>(s));
}

bool ReceivingSocket::Receive(std::string &data, int timeoutMs, bool *eof) {
  if (eof) *eof = false;
  if (!ok() || WaitToRead(static_cast<SOCKET>(handle_), timeoutMs) <= 0) return false;
  static thread_local char buffer[65536];
  const int n = recv(static_cast<SOCKET>(handle_), buffer, sizeof buffer, 0);
  if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
  if (n == 0) {
    int type = 0;
    int size = sizeof type;
    getsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &size);
    if (type == SOCK_STREAM) {
      if (eof) *eof = true;
      lastError = "end of stream";
      return false;
    }
  }
  data.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string ReceivingSocket::LastError() { return lastError; }

}  // namespace kelm::test
