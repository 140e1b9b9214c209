// Sockets on POSIX: BSD sockets, with MSG_NOSIGNAL so that a peer that went
// away fails a send instead of ending the process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.h"
#include "kelmlog/platform/socket.h"
#include "kelmlog/platform/posix/socket_parts.h"

namespace kelm::platform {
namespace {

using posix::FailSocket;
using posix::InetAddress;
using posix::LocalAddress;
using posix::NewSocket;
using posix::Prepared;
using posix::WaitFor;

bool ConnectWithin(int fd, const sockaddr *address, socklen_t size, int timeoutMs) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, address, size) != 0) {
    if (errno != EINPROGRESS) return FailSocket(errno);
    if (WaitFor(fd, POLLOUT, timeoutMs) <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailSocket(errno);
    if (error != 0) return FailSocket(error);
  }
  fcntl(fd, F_SETFL, flags);
  return true;
}

}  // namespace

bool ParseNetHost(const std::string &text, uint32_t &host) {
  if (text == "localhost") {
    host = kLoopback;
    return true;
  }
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  host = ntohl(address.s_addr);
  return true;
}

bool LocalDatagramSocketsSupported() { return true; }

std::string MachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void Socket::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

Socket Socket::ConnectTcp(const NetAddress &to, int timeoutMs) {
  posix::Fd fd(NewSocket(AF_INET, SOCK_STREAM));
  const sockaddr_in in = InetAddress(to);
  if (!fd.ok() || !ConnectWithin(fd.get(), reinterpret_cast<const sockaddr *>(&in), sizeof in, timeoutMs))
    return Socket();
  return Socket(fd.Release());
}

Socket Socket::ConnectUdp(const NetAddress &to) {
  const sockaddr_in in = InetAddress(to);
  const int fd = Prepared(AF_INET, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&in), sizeof in, connect);
  return fd < 0 ? Socket() : Socket(fd);
}

Socket Socket::ConnectLocalDatagram(const WChar *path) {
  sockaddr_un un;
  if (!LocalAddress(path, un)) return Socket();
  const int fd = Prepared(AF_UNIX, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&un), sizeof un, connect);
  return fd < 0 ? Socket() : Socket(fd);
}

Socket Socket::ListenTcp(const NetAddress &at) {
  posix::Fd fd(NewSocket(AF_INET, SOCK_STREAM));
  if (!fd.ok()) return Socket();
  const int yes = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in in = InetAddress(at);
  if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 || listen(fd.get(), 64) != 0) {
    FailSocket(errno);
    return Socket();
  }
  return Socket(fd.Release());
}

uint16_t Socket::LocalPort() const {
  sockaddr_in in{};
  socklen_t size = sizeof in;
  if (!ok() || getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr *>(&in), &size) != 0) return 0;
  return in.sin_family == AF_INET ? ntohs(in.sin_port) : 0;
}

Socket Socket::Accept(int timeoutMs) {
  if (!ok() || WaitFor(static_cast<int>(handle_), POLLIN, timeoutMs) <= 0) return Socket();
  const int fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) FailSocket(errno);
  return fd < 0 ? Socket() : Socket(fd);
}

bool Socket::Receive(std::string &data, int timeoutMs, bool *eof) {
  if (eof) *eof = false;
  if (!ok() || WaitFor(static_cast<int>(handle_), POLLIN, timeoutMs) <= 0) return false;
  char buffer[16384];
  ssize_t n;
  do n = recv(static_cast<int>(handle_), buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return FailSocket(errno);
  if (n == 0) {
    if (eof) *eof = true;
    posix::SetSocketError("end of stream");
    return false;
  }
  data.append(buffer, static_cast<size_t>(n));
  return true;
}

bool Socket::Send(const void *data, size_t size) {
  if (!ok()) return FailSocket(EBADF);
  const char *at = static_cast<const char *>(data);
  do {
    const ssize_t n = send(static_cast<int>(handle_), at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailSocket(errno);
    at += n;
    size -= static_cast<size_t>(n);
  } while (size > 0);
  return true;
}

bool Socket::PeerGone() {
  if (!ok()) return true;
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  char byte;
  const ssize_t n = recv(static_cast<int>(handle_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace kelm::platform
