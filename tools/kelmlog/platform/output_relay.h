// What other code of the process prints to standard output, carried on to
// standard error by a thread of its own, with the last line it printed kept
// for the program to quote (a library's "Error executing query: ..." line).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelm::platform {

class OutputRelay {
 public:
  // Reads from the pipe that standard output now is: the count of bytes, 0
  // at its end, negative on failure.
  using Reader = std::function<long(char *buffer, size_t size)>;
  // Writes bytes to standard error; writes one marker byte into the pipe.
  using Writer = std::function<void(const char *data, size_t size)>;

  // A byte that UTF-8 text never holds: written into the pipe, it tells the
  // thread that everything printed before it has been relayed.
  static constexpr char kMarker = '\xff';

  OutputRelay(Reader read, Writer toError, Writer mark);
  // Waits for the thread, which ends once the pipe's writing end is closed.
  ~OutputRelay();
  OutputRelay(const OutputRelay &) = delete;
  OutputRelay &operator=(const OutputRelay &) = delete;

  // The last line relayed since the last call, without its line break, once
  // everything printed so far has gone through; empty for none.
  std::string TakeLastLine();
  // Forgets the last line (no wait: for before a call whose line may follow).
  void ForgetLastLine();

 private:
  void Run();
  void Take(const char *data, size_t size);

  Reader read_;
  Writer toError_;
  Writer mark_;
  std::mutex mutex_;
  std::condition_variable marked_;
  uint64_t markersSent_ = 0;
  uint64_t markersSeen_ = 0;
  bool ended_ = false;
  std::string line_;      // the line being printed
  std::string lastLine_;  // the last line ended since the last take
  std::thread thread_;
};

}  // namespace kelm::platform
