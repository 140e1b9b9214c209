// Receiving sockets on Windows: Winsock 2, waited on with select. Windows has
// no local datagram sockets (its AF_UNIX is a stream socket only).
#include "support/receiving_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "kelmlog/platform/win32/socket_parts.h"

namespace kelm::test {
namespace {

using platform::win32::FailSocket;
using platform::win32::OwnedSocket;
using platform::win32::Prepared;
using platform::win32::SetSocketError;
using platform::win32::WaitFor;

}  // namespace

void ReceivingSocket::Close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

ReceivingSocket ReceivingSocket::ListenTcp(const platform::NetAddress &at) {
  OwnedSocket s{Prepared(SOCK_STREAM, IPPROTO_TCP, at, bind)};
  if (s.s == INVALID_SOCKET) return ReceivingSocket();
  if (listen(s.s, 8) != 0) {
    FailSocket(WSAGetLastError());
    return ReceivingSocket();
  }
  return ReceivingSocket(static_cast<intptr_t>(s.Release()));
}

ReceivingSocket ReceivingSocket::BindUdp(const platform::NetAddress &at) {
  const SOCKET s = Prepared(SOCK_DGRAM, IPPROTO_UDP, at, bind);
  return s == INVALID_SOCKET ? ReceivingSocket() : ReceivingSocket(static_cast<intptr_t>(s));
}

ReceivingSocket ReceivingSocket::BindLocalDatagram(const WChar *) {
  SetSocketError("Windows has no local datagram sockets");
  return ReceivingSocket();
}

uint16_t ReceivingSocket::LocalPort() const {
  platform::win32::SocketAddress a;
  a.size = sizeof a.storage;
  platform::NetAddress bound;
  if (!ok() || getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr *>(&a.storage), &a.size) != 0 ||
      !platform::win32::FromSocketAddress(a.get(), bound))
    return 0;
  return bound.port;
}

ReceivingSocket ReceivingSocket::Accept(int timeoutMs) {
  if (!ok() || WaitFor(static_cast<SOCKET>(handle_), false, timeoutMs) <= 0) return ReceivingSocket();
  const SOCKET s = accept(static_cast<SOCKET>(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    FailSocket(WSAGetLastError());
    return ReceivingSocket();
  }
  return ReceivingSocket(static_cast<intptr_t>(s));
}

bool ReceivingSocket::Receive(std::string &data, int timeoutMs, bool *eof) {
  if (eof) *eof = false;
  if (!ok() || WaitFor(static_cast<SOCKET>(handle_), false, timeoutMs) <= 0) return false;
  static thread_local char buffer[65536];
  const int n = recv(static_cast<SOCKET>(handle_), buffer, sizeof buffer, 0);
  if (n == SOCKET_ERROR) return FailSocket(WSAGetLastError());
  if (n == 0) {
    int type = 0;
    int size = sizeof type;
    getsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &size);
    if (type == SOCK_STREAM) {
      if (eof) *eof = true;
      SetSocketError("end of stream");
      return false;
    }
  }
  data.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string ReceivingSocket::LastError() { return platform::LastSocketError(); }

}  // namespace kelm::test
