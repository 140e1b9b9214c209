/*
 * Keeps one error text and kind per thread and gives the socket code its building blocks.
 * NewSocket starts Winsock on first need, Prepared adds the address and a bind or connect, and
 * WaitFor bounds a wait through select. A failure in these is stored for the calling thread, which
 * reads it back with LastSocketError and LastSocketFailure. Success does not clear it, so it is
 * only meaningful right after a failure.
 */
#include "kelmlog/platform/win32/socket_parts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm::platform {
namespace {

thread_local std::string lastError;
thread_local SocketFailure lastFailure = SocketFailure::kOther;

}  // namespace

std::string LastSocketError() { return lastError; }
SocketFailure LastSocketFailure() { return lastFailure; }

namespace win32 {

bool SocketsStarted() {
  // A static local is initialised once even when threads race to it. A failed start is remembered
  // too and not tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  // Set on each call, not just the first, because the error text belongs to the calling thread.
  if (!started) SetSocketError("Winsock cannot be started");
  return started;
}

bool FailSocket(int error) {
  char text[64];
  lastFailure = SocketFailure::kOther;
  switch (error) {
    // A connected UDP socket hears of a refused datagram as a reset.
    case WSAECONNREFUSED:
    case WSAECONNRESET:
      lastError = error == WSAECONNREFUSED ? "connection refused" : "connection reset by peer";
      lastFailure = SocketFailure::kRefused;
      break;
    case WSAENOBUFS: lastError = "no buffer space available"; break;
    case WSAETIMEDOUT: lastError = "timed out"; break;
    case WSAHOST_NOT_FOUND: lastError = "host not found"; break;
    case WSATRY_AGAIN: lastError = "temporary failure in name resolution"; break;
    case WSAEMSGSIZE: lastError = "message too long"; break;
    default:
      // Other codes keep their number: 10048 gives "Winsock error 10048".
      std::snprintf(text, sizeof text, "Winsock error %d", error);
      lastError = text;
  }
  return false;
}

void SetSocketError(const char *text) {
  lastError = text;
  lastFailure = SocketFailure::kOther;
}

void SetSocketFailure(SocketFailure kind) { lastFailure = kind; }

SocketAddress InetAddress(const NetAddress &address) {
  SocketAddress a;
  if (address.v6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(address.port);
    std::memcpy(&in6.sin6_addr, address.host6.data(), 16);
    std::memcpy(&a.storage, &in6, sizeof in6);
    a.size = sizeof in6;
    return a;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  std::memcpy(&a.storage, &in, sizeof in);
  a.size = sizeof in;
  return a;
}

bool FromSocketAddress(const sockaddr *address, NetAddress &out) {
  out = {};
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof in6);
    out.v6 = true;
    std::memcpy(out.host6.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    return true;
  }
  if (address->sa_family != AF_INET) return false;
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  out.host = ntohl(in.sin_addr.s_addr);
  out.port = ntohs(in.sin_port);
  return true;
}

SOCKET NewSocket(int family, int type, int protocol) {
  if (!SocketsStarted()) return INVALID_SOCKET;
  // Pager::Start creates its child with handle inheritance on. Without this flag the child would
  // get copies of the sockets open then, and closesocket here would not end their connections.
  const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) FailSocket(WSAGetLastError());
  return s;
}

SOCKET Prepared(int type, int protocol, const NetAddress &address,
                int(WSAAPI *step)(SOCKET, const sockaddr *, int)) {
  const SocketAddress a = InetAddress(address);
  // If step fails, OwnedSocket closes the socket on return, after FailSocket has taken the error.
  OwnedSocket s{NewSocket(a.family(), type, protocol)};
  if (s.s == INVALID_SOCKET) return INVALID_SOCKET;
  if (step(s.s, a.get(), a.size) != 0) {
    FailSocket(WSAGetLastError());
    return INVALID_SOCKET;
  }
  return s.Release();
}

int WaitFor(SOCKET s, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Winsock reports a failed connect in the except set, not the write set; without it such a wait
  // would run to its timeout.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  // Split into seconds and microseconds: 1500 ms becomes 1 and 500000.
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &wait);
  if (n < 0) FailSocket(WSAGetLastError());
  if (n == 0) SetSocketError("timed out");
  return n;
}

}  // namespace win32
}  // namespace kelm::platform
