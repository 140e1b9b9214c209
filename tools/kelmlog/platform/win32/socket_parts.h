// What the sockets of Windows share with each other and with the tests'
// receiving side: Winsock started once, the text of a thread's last failing
// call, addresses, making a socket and waiting on one.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "kelmlog/platform/socket.h"

namespace kelm::platform::win32 {

// Starts Winsock once for the process; false (and the error kept) when it
// cannot be started.
bool SocketsStarted();
// Keeps the text of Winsock error `error` as the thread's last socket
// error; false.
bool FailSocket(int error);
// Keeps `text` as the thread's last socket error (of the kind other).
void SetSocketError(const char *text);
void SetSocketFailure(SocketFailure kind);

// A socket address of either family.
struct SocketAddress {
  sockaddr_storage storage{};
  int size = 0;
  int family() const { return storage.ss_family; }
  const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};
SocketAddress InetAddress(const NetAddress &address);
// The address and port of a socket address of either family; false for
// another family.
bool FromSocketAddress(const sockaddr *address, NetAddress &out);
// A new socket of the family that is not inherited; INVALID_SOCKET on
// failure.
SOCKET NewSocket(int family, int type, int protocol);
// A new socket connected or bound (step) to the address; INVALID_SOCKET on
// failure.
SOCKET Prepared(int type, int protocol, const NetAddress &address,
                int(WSAAPI *step)(SOCKET, const sockaddr *, int));
// Waits until the socket is ready (for reading, or for writing); 0 on a
// timeout, -1 on failure.
int WaitFor(SOCKET s, bool write, int timeoutMs);

// A socket handle, closed again when it goes unless released.
struct OwnedSocket {
  SOCKET s;
  ~OwnedSocket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  SOCKET Release() {
    const SOCKET r = s;
    s = INVALID_SOCKET;
    return r;
  }
};

}  // namespace kelm::platform::win32
