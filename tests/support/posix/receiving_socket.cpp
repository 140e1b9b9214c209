// Receiving sockets on POSIX: BSD sockets, waited on with poll.
#include "support/receiving_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.h"

namespace kelm::test {
namespace {

thread_local std::string lastError;

bool Fail(int error) {
  lastError = std::strerror(error);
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
int WaitToRead(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) lastError = "timed out";
    return n;
  }
}

// A new socket bound to the address; -1 on failure.
int Bound(int family, int type, const sockaddr *address, socklen_t size) {
  platform::posix::Fd fd(socket(family, type | SOCK_CLOEXEC, 0));
  if (!fd.ok() || bind(fd.get(), address, size) != 0) {
    Fail(errno);
    return -1;
  }
  return fd.Release();
}

}  // namespace

void ReceivingSocket::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

ReceivingSocket ReceivingSocket::ListenTcp(const platform::NetAddress &at) {
  platform::posix::Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.ok()) {
    Fail(errno);
    return ReceivingSocket();
  }
  const int yes = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in in = InetAddress(at);
  if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 || listen(fd.get(), 8) != 0) {
    Fail(errno);
    return ReceivingSocket();
  }
  return ReceivingSocket(fd.Release());
}

ReceivingSocket ReceivingSocket::BindUdp(const platform::NetAddress &at) {
  const sockaddr_in in = InetAddress(at);
  const int fd = Bound(AF_INET, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&in), sizeof in);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

ReceivingSocket ReceivingSocket::BindLocalDatagram(const WChar *path) {
  const std::string p = platform::posix::NarrowPath(path);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  if (p.empty() || p.size() >= sizeof un.sun_path) {
    Fail(ENAMETOOLONG);
    return ReceivingSocket();
  }
  std::memcpy(un.sun_path, p.c_str(), p.size() + 1);
  const int fd = Bound(AF_UNIX, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&un), sizeof un);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

uint16_t ReceivingSocket::LocalPort() const {
  sockaddr_in in{};
  socklen_t size = sizeof in;
  if (!ok() || getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr *>(&in), &size) != 0) return 0;
  return in.sin_family == AF_INET ? ntohs(in.sin_port) : 0;
}

ReceivingSocket ReceivingSocket::Accept(int timeoutMs) {
  if (!ok() || WaitToRead(static_cast<int>(handle_), timeoutMs) <= 0) return ReceivingSocket();
  const int fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) Fail(errno);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

bool ReceivingSocket::Receive(std::string &data, int timeoutMs, bool *eof) {
  if (eof) *eof = false;
  if (!ok() || WaitToRead(static_cast<int>(handle_), timeoutMs) <= 0) return false;
  char buffer[65536];
  ssize_t n;
  do n = recv(static_cast<int>(handle_), buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(errno);
  if (n == 0) {
    int type = 0;
    socklen_t size = sizeof type;
    getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_TYPE, &type, &size);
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
