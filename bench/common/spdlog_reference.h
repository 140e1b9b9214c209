// spdlog's asynchronous logger as the reference of the asynchronous
// submission: one logger shared by the submitting threads, one worker thread,
// a null sink, and a queue that never makes the caller wait (the oldest
// message is overwritten when it is full), so that what is measured is the
// caller's cost: formatting the same fields into the message and queueing it.
#pragma once

#include <memory>

namespace kelm::bench {

class SpdlogReference {
 public:
  SpdlogReference();
  ~SpdlogReference();
  SpdlogReference(const SpdlogReference &) = delete;
  SpdlogReference &operator=(const SpdlogReference &) = delete;

  // Logs the bench's event: the message with its two strings and its number.
  void Log();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelm::bench
