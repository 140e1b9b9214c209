// What the sockets of POSIX share with each other and with the tests'
// receiving side: the text of a thread's last failing call, addresses,
// making a socket and waiting on one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "common/text.h"
#include "kelmlog/platform/socket.h"

namespace kelm::platform::posix {

// Keeps the text of errno `error` as the thread's last socket error; false.
bool FailSocket(int error);
// Keeps `text` as the thread's last socket error (of the kind other).
void SetSocketError(const char *text);
void SetSocketFailure(SocketFailure kind);

// A socket address of either family.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family() const { return storage.ss_family; }
  const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};
SocketAddress InetAddress(const NetAddress &address);
// The address and port of a socket address of either family; false for
// another family.
bool FromSocketAddress(const sockaddr *address, NetAddress &out);
// False (ENAMETOOLONG) when the path does not fit a socket address.
bool LocalAddress(const WChar *path, sockaddr_un &un);
// A new socket that is not inherited; -1 on failure.
int NewSocket(int family, int type);
// A new socket connected or bound (step) to the address; -1 on failure.
int Prepared(int family, int type, const sockaddr *address, socklen_t size,
             int (*step)(int, const sockaddr *, socklen_t));
// Waits until the socket is ready for events; 0 on a timeout, -1 on failure.
int WaitFor(int fd, short events, int timeoutMs);

}  // namespace kelm::platform::posix
