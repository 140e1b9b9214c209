/*
 * Keeps each thread's last socket error and supplies the steps that socket calls are built from. A
 * failing step stores a text and a kind before it returns, so callers pass on only false or -1 and
 * the reason is read afterwards through LastSocketError and LastSocketFailure. Success does not
 * clear them, so they mean something only after a failure.
 */
#include "kelmlog/platform/posix/socket_parts.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kelmlog/platform/stop_signal.h"
#include "platform/posix/fd.h"

namespace kelm::platform {
namespace {

thread_local std::string lastError;
thread_local SocketFailure lastFailure = SocketFailure::kOther;

// No errno value maps to kInterrupted; that kind is set separately through SetSocketFailure.
SocketFailure KindOf(int error) { return error == ECONNREFUSED ? SocketFailure::kRefused : SocketFailure::kOther; }

}  // namespace

std::string LastSocketError() { return lastError; }
SocketFailure LastSocketFailure() { return lastFailure; }

namespace posix {

bool FailSocket(int error) {
  lastError = std::strerror(error);
  lastFailure = KindOf(error);
  return false;
}

void SetSocketError(const char *text) {
  lastError = text;
  // Resets the kind, so SetSocketFailure must come after this call, not before.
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
    // The size is that of the family's own structure, not of the larger storage, as bind and
    // connect expect.
    a.size = sizeof in6;
    return a;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  // Network order: 0x7f000001 is stored as the bytes 127, 0, 0, 1.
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

bool LocalAddress(const WChar *path, sockaddr_un &un) {
  const std::string p = NarrowPath(path);
  un = {};
  un.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating zero needs a byte: with a 108-byte sun_path
  // the longest path is 107 bytes. An empty path gets the same error.
  if (p.empty() || p.size() >= sizeof un.sun_path) return FailSocket(ENAMETOOLONG);
  std::memcpy(un.sun_path, p.c_str(), p.size() + 1);
  return true;
}

int NewSocket(int family, int type) {
  const int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) FailSocket(errno);
  return fd;
}

int Prepared(int family, int type, const sockaddr *address, socklen_t size,
             int (*step)(int, const sockaddr *, socklen_t)) {
  Fd fd(NewSocket(family, type));
  if (!fd.ok()) return -1;
  if (step(fd.get(), address, size) != 0) {
    // Keeps errno before fd goes out of scope, as closing the socket could change it.
    FailSocket(errno);
    return -1;
  }
  return fd.Release();
}

// A positive result can also mean an error or hang-up, which poll reports unasked, so callers
// learn the outcome from their next call on the socket.
int WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    // A signal alone does not end the wait; only one that left a stop request does.
    if (n < 0 && errno == EINTR && StopRequested()) {
      SetSocketError("stopped");
      SetSocketFailure(SocketFailure::kInterrupted);
      return -1;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailSocket(errno);
    if (n == 0) SetSocketError("timed out");
    return n;
  }
}

}  // namespace posix
}  // namespace kelm::platform
