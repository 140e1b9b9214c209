// The parts of a socket handle that are the same on every system.
#include "kelmlog/platform/socket.h"

namespace kelm::platform {

NetAddress Loopback6(uint16_t port) {
  NetAddress address;
  address.v6 = true;
  address.host6[15] = 1;
  address.port = port;
  return address;
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket &&other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

Socket &Socket::operator=(Socket &&other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

}  // namespace kelm::platform
