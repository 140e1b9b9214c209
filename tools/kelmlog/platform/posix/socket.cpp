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

namespace kelm::platform {
namespace {

thread_local std::string lastError;

bool Fail(int error) {
  lastError = std::strerror(error);
  return false;
}

sockaddr_in InetAddress(const NetAddress &address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  return in;
}

bool LocalAddress(const WChar *path, sockaddr_un &un) {
  const std::string p = posix::NarrowPath(path);
  un = {};
  un.sun_family = AF_UNIX;
  if (p.empty() || p.size() >= sizeof un.sun_path) return Fail(ENAMETOOLONG);
  std::memcpy(un.sun_path, p.c_str(), p.size() + 1);
  return true;
}

int NewSocket(int family, int type) {
  const int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail(errno);
  return fd;
}

// Waits until the socket is ready for events; 0 on a timeout, -1 on failure.
int WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) lastError = "timed out";
    return n;
  }
}

// A new socket connected or bound (step) to the address; -1 on failure.
int Prepared(int family, int type, const sockaddr *address, socklen_t size,
             int (*step)(int, const sockaddr *, socklen_t)) {
  posix::Fd fd(NewSocket(family, type));
  if (!fd.ok()) return -1;
  if (step(fd.get(), address, size) != 0) {
    Fail(errno);
    return -1;
  }
  return fd.Release();
}

bool ConnectWithin(int fd, const sockaddr *address, socklen_t size, int timeoutMs) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, address, size) != 0) {
    if (errno != EINPROGRESS) return Fail(errno);
    if (WaitFor(fd, POLLOUT, timeoutMs) <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail(errno);
    if (error != 0) return Fail(error);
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

std::string LastSocketError() { return lastError; }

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

bool Socket::Send(const void *data, size_t size) {
  if (!ok()) return Fail(EBADF);
  const char *at = static_cast<const char *>(data);
  do {
    const ssize_t n = send(static_cast<int>(handle_), at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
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
