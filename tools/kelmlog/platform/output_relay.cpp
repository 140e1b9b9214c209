/*
 * A thread started by the constructor reads the pipe in Run and hands each block to Take, which
 * forwards the text and records finished lines. TakeLastLine sends a marker through the same pipe
 * and waits until Take has counted it. The mutex guards the counters, both lines and ended_.
 */
#include "kelmlog/platform/output_relay.h"

#include <chrono>
#include <utility>

namespace kelm::platform {

OutputRelay::OutputRelay(Reader read, Writer toError, Writer mark)
    : read_(std::move(read)), toError_(std::move(toError)), mark_(std::move(mark)), thread_([this] { Run(); }) {}

OutputRelay::~OutputRelay() {
  if (thread_.joinable()) thread_.join();
}

void OutputRelay::Run() {
  char buffer[16 * 1024];
  for (;;) {
    const long n = read_(buffer, sizeof buffer);
    if (n <= 0) break;
    Take(buffer, static_cast<size_t>(n));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  marked_.notify_all();
}

// Passes the text between markers on at once and counts the markers.
void OutputRelay::Take(const char *data, size_t size) {
  size_t start = 0;
  // i runs up to size itself so that text after the last marker is forwarded too.
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != kMarker) continue;
    if (i > start) toError_(data + start, i - start);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t j = start; j < i; ++j) {
      if (data[j] != '\n') {
        line_ += data[j];
      } else {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        // Blank lines do not replace the last line.
        if (!line_.empty()) lastLine_ = std::move(line_);
        line_.clear();
      }
    }
    if (i < size) {
      ++markersSeen_;
      marked_.notify_all();
    }
    start = i + 1;
  }
}

std::string OutputRelay::TakeLastLine() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ended_) {
    const uint64_t wanted = ++markersSent_;
    // Unlocked for the write: on a full pipe it waits for the thread, which needs the mutex to go
    // on reading.
    lock.unlock();
    mark_(&kMarker, 1);
    lock.lock();
    // Bounded: a relay that cannot go on must not hold the program.
    marked_.wait_for(lock, std::chrono::seconds(2), [&] { return ended_ || markersSeen_ >= wanted; });
  }
  return std::exchange(lastLine_, std::string());
}

void OutputRelay::ForgetLastLine() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastLine_.clear();
}

}  // namespace kelm::platform
