// Sockets on Windows: Winsock 2, started once for the process. Windows has
// no local datagram sockets (its AF_UNIX is a stream socket only).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "kelmlog/platform/socket.h"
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

}  // namespace

bool ParseNetHost(const std::string &text, uint32_t &host) {
  if (text == "localhost") {
    host = kLoopback;
    return true;
  }
  in_addr address{};
  if (!SocketsStarted() || inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  host = ntohl(address.s_addr);
  return true;
}

bool LocalDatagramSocketsSupported() { return false; }

std::string MachineName() {
  char name[256] = {};
  if (!SocketsStarted() || gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void Socket::Close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

Socket Socket::ConnectTcp(const NetAddress &to, int timeoutMs) {
  OwnedSocket s{NewSocket(SOCK_STREAM, IPPROTO_TCP)};
  if (s.s == INVALID_SOCKET) return Socket();
  u_long on = 1, off = 0;
  ioctlsocket(s.s, FIONBIO, &on);
  const sockaddr_in in = InetAddress(to);
  if (connect(s.s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      FailSocket(WSAGetLastError());
      return Socket();
    }
    if (WaitFor(s.s, true, timeoutMs) <= 0) return Socket();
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

uint16_t Socket::LocalPort() const {
  sockaddr_in in{};
  int size = sizeof in;
  if (!ok() || getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr *>(&in), &size) != 0) return 0;
  return in.sin_family == AF_INET ? ntohs(in.sin_port) : 0;
}

Socket Socket::Accept(int timeoutMs) {
  if (!ok() || WaitFor(static_cast<SOCKET>(handle_), false, timeoutMs) <= 0) return Socket();
  const SOCKET s = accept(static_cast<SOCKET>(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    FailSocket(WSAGetLastError());
    return Socket();
  }
  return Socket(static_cast<intptr_t>(s));
}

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

bool Socket::Send(const void *data, size_t size) {
  if (!ok()) return FailSocket(WSAENOTSOCK);
  const char *at = static_cast<const char *>(data);
  do {
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = send(static_cast<SOCKET>(handle_), at, chunk, 0);
    if (n == SOCKET_ERROR) return FailSocket(WSAGetLastError());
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
