// Timing of single calls and of whole operations, and the statistics of the
// samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kelm::bench {

using Clock = std::chrono::steady_clock;

inline int64_t NanosecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

inline double Median(std::vector<int64_t> samples) {
  if (samples.empty()) return 0;
  const size_t middle = samples.size() / 2;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle),
                   samples.end());
  return static_cast<double>(samples[middle]);
}

inline double Mean(const std::vector<int64_t> &samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int64_t s : samples) sum += static_cast<double>(s);
  return sum / static_cast<double>(samples.size());
}

// The median cost of reading the clock twice with nothing between: what a
// per-call sample holds besides the call.
inline double ClockOverheadNs() {
  std::vector<int64_t> samples(20000);
  for (int64_t &s : samples) {
    const auto from = Clock::now();
    const auto to = Clock::now();
    s = NanosecondsBetween(from, to);
  }
  return Median(samples);
}

// Per-call samples of the submitting threads, collected under a name.
class SampleStore {
 public:
  void Add(const std::string &name, const std::vector<int64_t> &samples) {
    std::lock_guard<std::mutex> hold(lock_);
    auto &all = samples_[name];
    all.insert(all.end(), samples.begin(), samples.end());
  }
  std::vector<int64_t> Get(const std::string &name) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = samples_.find(name);
    return it == samples_.end() ? std::vector<int64_t>{} : it->second;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<int64_t>> samples_;
};

// Times one call and keeps its duration.
template <class Fn>
inline bool TimedCall(std::vector<int64_t> &samples, Fn &&call) {
  const auto from = Clock::now();
  const bool ok = call();
  const auto to = Clock::now();
  samples.push_back(NanosecondsBetween(from, to));
  return ok;
}

}  // namespace kelm::bench
