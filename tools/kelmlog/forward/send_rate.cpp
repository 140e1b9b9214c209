#include "kelmlog/forward/send_rate.h"

#include <algorithm>
#include <thread>

#include "kelmlog/platform/stop_signal.h"

namespace kelmlog {
namespace {

// The longest sleep between looks at a stop request.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);

}  // namespace

SendRate::SendRate(uint32_t perSecond)
    : perSecond_(perSecond), burst_(std::max(1.0, perSecond / 10.0)), tokens_(burst_), last_(Clock::now()) {}

bool SendRate::Take() {
  if (perSecond_ <= 0) return true;
  for (;;) {
    const Clock::time_point now = Clock::now();
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * perSecond_);
    last_ = now;
    if (tokens_ >= 1) {
      tokens_ -= 1;
      return true;
    }
    if (kelm::platform::StopRequested()) return false;
    const auto wait = std::chrono::duration<double>((1 - tokens_) / perSecond_);
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(wait), kLongestSleep));
  }
}

}  // namespace kelmlog
