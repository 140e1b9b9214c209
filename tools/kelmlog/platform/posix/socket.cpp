// Sockets on POSIX: BSD sockets, with MSG_NOSIGNAL so that a peer that went
// away fails a send instead of ending the process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/fd.h"
#include "kelmlog/platform/inet_address_parts.h"
#include "kelmlog/platform/socket.h"
#include "kelmlog/platform/stop_signal.h"
#include "kelmlog/platform/posix/socket_parts.h"

namespace kelm::platform {
namespace {

using posix::FailSocket;
using posix::InetAddress;
using posix::LocalAddress;
using posix::NewSocket;
using posix::Prepared;
using posix::SetSocketError;
using posix::WaitFor;

// Connects in non-blocking mode so that timeoutMs limits the wait instead of the system's own
// connect timeout. A failure leaves the descriptor non-blocking, so the caller must discard it
// then, as ConnectTcp does.
bool ConnectWithin(int fd, const sockaddr *address, socklen_t size, int timeoutMs) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, address, size) != 0) {
    if (errno != EINPROGRESS) return FailSocket(errno);
    if (WaitFor(fd, POLLOUT, timeoutMs) <= 0) return false;
    // POLLOUT tells only that the attempt has ended, not how. SO_ERROR holds the outcome, 0 for a
    // connection; without it a refused attempt would pass for a good one.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailSocket(errno);
    if (error != 0) return FailSocket(error);
  }
  fcntl(fd, F_SETFL, flags);
  return true;
}

struct FreeAddresses {
  void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

}  // namespace

// Clears the address before parsing, so the port comes back as 0 and a failure leaves no old value
// behind.
bool ParseNumericHost(const std::string &text, NetAddress &address) {
  address = {};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address.host = ntohl(v4.s_addr);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  address.v6 = true;
  std::memcpy(address.host6.data(), &v6, 16);
  return true;
}

std::vector<NetAddress> ResolveHost(const std::string &host, uint16_t port, bool stream) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo *found = nullptr;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, FreeAddresses> list(found);
  std::vector<NetAddress> addresses;
  if (result != 0) {
    // getaddrinfo returns codes of its own rather than errno values, so gai_strerror makes the
    // text and FailSocket is not used.
    SetSocketError(("cannot resolve " + host + ": " + gai_strerror(result)).c_str());
    return addresses;
  }
  addresses = AddressesOf(found, port);
  if (addresses.empty()) SetSocketError(("no IPv4 or IPv6 address for " + host).c_str());
  return addresses;
}

// Binds a throwaway UDP socket to ::1 on port 0. Nothing is sent, and the bind fails where the
// machine has no such address.
bool Ipv6LoopbackSupported() {
  posix::Fd fd(NewSocket(AF_INET6, SOCK_DGRAM));
  const posix::SocketAddress a = InetAddress(Loopback6(0));
  return fd.ok() && bind(fd.get(), a.get(), a.size) == 0;
}

bool LocalDatagramSocketsSupported() { return true; }

std::string MachineName() {
  char name[256] = {};
  // The length passed leaves out the last byte, which stays zero, so a name cut short is still
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Can be called again at no cost: the handle becomes kNone, so the destructor does not close a
// descriptor number that may by then belong to something else.
void Socket::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

Socket Socket::ConnectTcp(const NetAddress &to, int timeoutMs) {
  const posix::SocketAddress a = InetAddress(to);
  posix::Fd fd(NewSocket(a.family(), SOCK_STREAM));
  if (!fd.ok() || !ConnectWithin(fd.get(), a.get(), a.size, timeoutMs)) return Socket();
  return Socket(fd.Release());
}

Socket Socket::ConnectUdp(const NetAddress &to) {
  const posix::SocketAddress a = InetAddress(to);
  // For a datagram socket, connect only fixes the receiver and returns at once, so no timeout is
  // needed. It also lets the system report a refusal back to this socket, which Refused relies on.
  const int fd = Prepared(a.family(), SOCK_DGRAM, a.get(), a.size, connect);
  return fd < 0 ? Socket() : Socket(fd);
}

Socket Socket::ConnectLocalDatagram(const WChar *path) {
  sockaddr_un un;
  if (!LocalAddress(path, un)) return Socket();
  const int fd = Prepared(AF_UNIX, SOCK_DGRAM, reinterpret_cast<const sockaddr *>(&un), sizeof un, connect);
  return fd < 0 ? Socket() : Socket(fd);
}

Socket Socket::ListenTcp(const NetAddress &at) {
  const posix::SocketAddress a = InetAddress(at);
  posix::Fd fd(NewSocket(a.family(), SOCK_STREAM));
  if (!fd.ok()) return Socket();
  const int yes = 1;
  // Lets a restarted program bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd.get(), a.get(), a.size) != 0 || listen(fd.get(), 64) != 0) {
    FailSocket(errno);
    return Socket();
  }
  return Socket(fd.Release());
}

uint16_t Socket::LocalPort() const {
  posix::SocketAddress a;
  // getsockname reads the size as the room available and then overwrites it with the address's
  // real length, so it must be set first.
  a.size = sizeof a.storage;
  NetAddress bound;
  if (!ok() || getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr *>(&a.storage), &a.size) != 0 ||
      !posix::FromSocketAddress(a.get(), bound))
    return 0;
  return bound.port;
}

Socket Socket::Accept(int timeoutMs) {
  if (!ok() || WaitFor(static_cast<int>(handle_), POLLIN, timeoutMs) <= 0) return Socket();
  // An accepted socket does not inherit close-on-exec from the listening one, so the flag is given
  // again here.
  const int fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) FailSocket(errno);
  return fd < 0 ? Socket() : Socket(fd);
}

// Makes one successful recv per call, so data grows by at most 16384 bytes; 40000 waiting bytes
// take at least three calls. Existing contents of data are kept.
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

// Sends without blocking and waits in poll between, so that a stop request
// that comes while the receiver holds back is seen within kStopLookMs.
bool Socket::Send(const void *data, size_t size) {
  constexpr int kStopLookMs = 250;
  if (!ok()) return FailSocket(EBADF);
  const int fd = static_cast<int>(handle_);
  const char *at = static_cast<const char *>(data);
  // The body runs before the size is tested, so an empty datagram is still sent once. A stream may
  // take only part: if 3000 of 10000 bytes go out, the next round starts at byte 3000 with 7000
  // left.
  do {
    const ssize_t n = send(fd, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      const auto stopped = [] {
        SetSocketError("stopped");
        posix::SetSocketFailure(SocketFailure::kInterrupted);
        return false;
      };
      // Looked at before each wait, because a signal that arrived just before poll would not
      // interrupt it. The wait's limit covers the gap between this look and the poll.
      if (StopRequested()) return stopped();
      // A timeout (0) is no failure here: the loop tries the send again and looks for a stop
      // request. Only -1 ends it, with the reason already kept by WaitFor.
      if (WaitFor(fd, POLLOUT, kStopLookMs) < 0) return false;
      continue;
    }
    if (n < 0) return FailSocket(errno);
    at += n;
    size -= static_cast<size_t>(n);
  } while (size > 0);
  return true;
}

bool Socket::Refused(int timeoutMs) {
  if (!ok()) return false;
  const int fd = static_cast<int>(handle_);
  // No events are asked for, since poll reports POLLERR regardless; replies that are waiting to be
  // read therefore do not end the wait.
  pollfd p{fd, 0, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR && !StopRequested()) continue;
    if (n <= 0 || !(p.revents & POLLERR)) return false;
    break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, which is how the word is taken from the next send.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  if (error != 0) FailSocket(error);
  return error == ECONNREFUSED;
}

// A socket that is not ok counts as gone. Unread data hides an orderly close: the peek then finds
// a byte, and the answer stays false until the data has been received.
bool Socket::PeerGone() {
  if (!ok()) return true;
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  char byte;
  const ssize_t n = recv(static_cast<int>(handle_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // 0 is the end of the stream. Having nothing to read or being interrupted says nothing about the
  // peer, so those errors do not count as gone.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace kelm::platform
