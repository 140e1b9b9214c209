// The pace of kelmlog forward's sends: a token bucket of at most a tenth of
// a second's worth of messages (at least one), filled at the rate, so that
// a backlog goes out evenly instead of in bursts that overrun a receiver's
// queue.
#pragma once

#include <chrono>
#include <cstdint>

namespace kelmlog {

// The default for UDP, where nothing else slows the sender down (TCP and
// the local sockets are paced by their receivers): its burst of 500
// datagrams of some 250 bytes fits a receiver's usual 208 KB socket buffer.
constexpr uint32_t kDefaultUdpRate = 5000;

class SendRate {
 public:
  // perSecond 0: no limit.
  explicit SendRate(uint32_t perSecond);
  // Waits until the next message may go; false when a stop request came
  // meanwhile.
  bool Take();

 private:
  using Clock = std::chrono::steady_clock;
  double perSecond_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace kelmlog
