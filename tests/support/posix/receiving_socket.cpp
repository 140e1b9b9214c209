// Receiving sockets on POSIX: BSD sockets, waited on with poll.
#include "support/receiving_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "kelmlog/platform/posix/socket_parts.h"
#include "platform/posix/fd.h"

namespace kelm::test {
namespace {

using platform::posix::FailSocket;
using platform::posix::InetAddress;
using platform::posix::LocalAddress;
using platform::posix::NewSocket;
using platform::posix::Prepared;
using platform::posix::SetSocketError;
using platform::posix::WaitFor;

// A new socket bound to the address; -1 on failure.
int Bound(int family, int type, const sockaddr *address, socklen_t size) {
  return Prepared(family, type, address, size, bind);
}

}  // namespace

void ReceivingSocket::Close() {
  // Resetting to kNone makes a second Close, or the destructor after it, do nothing; the old
  // number may by then belong to another descriptor.
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

ReceivingSocket ReceivingSocket::ListenTcp(const platform::NetAddress &at) {
  const platform::posix::SocketAddress a = InetAddress(at);
  platform::posix::Fd fd(NewSocket(a.family(), SOCK_STREAM));
  if (!fd.ok()) return ReceivingSocket();
  const int yes = 1;
  // Must come before bind: it lets a fixed port be bound again while connections of an earlier
  // listener still linger in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd.get(), a.get(), a.size) != 0 || listen(fd.get(), 8) != 0) {
    FailSocket(errno);
    return ReceivingSocket();
  }
  // Release passes the descriptor to the returned object, whose Close ends it from here on.
  return ReceivingSocket(fd.Release());
}

ReceivingSocket ReceivingSocket::BindUdp(const platform::NetAddress &at) {
  const platform::posix::SocketAddress a = InetAddress(at);
  const int fd = Bound(a.family(), SOCK_DGRAM, a.get(), a.size);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

ReceivingSocket ReceivingSocket::BindLocalDatagram(const WChar *path) {
  sockaddr_un un;
  if (!LocalAddress(path, un)) return ReceivingSocket();
  const int fd = Bound(AF_UNIX, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&un), sizeof un);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

uint16_t ReceivingSocket::LocalPort() const {
  platform::posix::SocketAddress a;
  // getsockname reads the size as the room available and then overwrites it with the address's
  // real length.
  a.size = sizeof a.storage;
  platform::NetAddress bound;
  if (!ok() || getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr *>(&a.storage), &a.size) != 0 ||
      !platform::posix::FromSocketAddress(a.get(), bound))
    return 0;
  return bound.port;
}

ReceivingSocket ReceivingSocket::Accept(int timeoutMs) {
  if (!ok() || WaitFor(static_cast<int>(handle_), POLLIN, timeoutMs) <= 0) return ReceivingSocket();
  // An accepted socket does not take close-on-exec from its listener, so it is asked for here;
  // otherwise a program started meanwhile could hold the connection open.
  const int fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) FailSocket(errno);
  return fd < 0 ? ReceivingSocket() : ReceivingSocket(fd);
}

bool ReceivingSocket::Receive(std::string &data, int timeoutMs, bool *eof) {
  // Cleared first, so that after a timeout or failure the caller does not see a true left over
  // from an earlier call.
  if (eof) *eof = false;
  if (!ok() || WaitFor(static_cast<int>(handle_), POLLIN, timeoutMs) <= 0) return false;
  // Larger than any UDP payload (at most 65507 bytes over IPv4), so such a datagram is not cut
  // short.
  char buffer[65536];
  ssize_t n;
  do n = recv(static_cast<int>(handle_), buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return FailSocket(errno);
  // Zero bytes mean two things: the peer's end of a stream, or an empty datagram, which is a valid
  // message. The socket type decides; an empty datagram falls through, appends nothing and returns
  // true.
  if (n == 0) {
    int type = 0;
    socklen_t size = sizeof type;
    getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_TYPE, &type, &size);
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
