// The receiving side of sockets, for the tests that stand in for a log
// collector: a TCP listener and its connections, a UDP socket and a local
// datagram socket (where the system has them). The programs only send, so
// this side lives with the tests.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"
#include "kelmlog/platform/socket.h"

namespace kelm::test {

// Owns one receiving socket; calls fail on a socket that is not ok.
class ReceivingSocket {
 public:
  ReceivingSocket() = default;
  ~ReceivingSocket() { Close(); }
  ReceivingSocket(ReceivingSocket &&other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  ReceivingSocket &operator=(ReceivingSocket &&other) noexcept;
  ReceivingSocket(const ReceivingSocket &) = delete;
  ReceivingSocket &operator=(const ReceivingSocket &) = delete;

  bool ok() const { return handle_ != kNone; }
  void Close();

  // Bound to the address (port 0: one the system picks) or the path.
  static ReceivingSocket ListenTcp(const platform::NetAddress &at);
  static ReceivingSocket BindUdp(const platform::NetAddress &at);
  static ReceivingSocket BindLocalDatagram(const WChar *path);
  // The port that the socket is bound to; 0 when unknown.
  uint16_t LocalPort() const;
  // A connection of the listener; waits at most timeoutMs (not ok when
  // none came).
  ReceivingSocket Accept(int timeoutMs);
  // What arrives within timeoutMs: one datagram, or the bytes a stream has
  // (appended to data). False on a timeout, a failure, or the end of a
  // stream (eof tells which).
  bool Receive(std::string &data, int timeoutMs, bool *eof = nullptr);

  // What the last failing call of this thread met, as a short text.
  static std::string LastError();

 private:
  static constexpr intptr_t kNone = -1;
  explicit ReceivingSocket(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNone;
};

inline ReceivingSocket &ReceivingSocket::operator=(ReceivingSocket &&other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

}  // namespace kelm::test
