#include "kelmlog/platform/win32/socket_parts.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <string>

namespace kelm::platform {
namespace {

thread_local std::string lastError;

}  // namespace

std::string LastSocketError() { return lastError; }

namespace win32 {

bool SocketsStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) lastError = "Winsock cannot be started";
  return started;
}

bool FailSocket(int error) {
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

void SetSocketError(const char *text) { lastError = text; }

sockaddr_in InetAddress(const NetAddress &address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  return in;
}

SOCKET NewSocket(int type, int protocol) {
  if (!SocketsStarted()) return INVALID_SOCKET;
  const SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) FailSocket(WSAGetLastError());
  return s;
}

SOCKET Prepared(int type, int protocol, const NetAddress &address,
                int(WSAAPI *step)(SOCKET, const sockaddr *, int)) {
  OwnedSocket s{NewSocket(type, protocol)};
  if (s.s == INVALID_SOCKET) return INVALID_SOCKET;
  const sockaddr_in in = InetAddress(address);
  if (step(s.s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
    FailSocket(WSAGetLastError());
    return INVALID_SOCKET;
  }
  return s.Release();
}

int WaitFor(SOCKET s, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &wait);
  if (n < 0) FailSocket(WSAGetLastError());
  if (n == 0) lastError = "timed out";
  return n;
}

}  // namespace win32
}  // namespace kelm::platform
