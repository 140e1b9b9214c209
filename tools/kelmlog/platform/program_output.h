// A command-line program's own standard output, kept apart from what anything
// else in the process prints there (a library that writes its diagnostics to
// standard output, for one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kelmlog/platform/output_relay.h"

namespace kelm::platform {

// While the object lives, file descriptor 1 (on Windows also the standard
// output handle) is a pipe whose text a thread passes on to standard error
// (or, where no pipe can be made, standard error itself), so that text
// printed to standard output by any code of the process lands there; Write
// sends bytes unchanged (no line-break translation) to where standard output
// went before. On a Windows
// console the output code page is UTF-8 meanwhile. The destructor puts
// everything back.
class ProgramOutput {
 public:
  ProgramOutput();
  ~ProgramOutput();
  ProgramOutput(const ProgramOutput &) = delete;
  ProgramOutput &operator=(const ProgramOutput &) = delete;

  // False when standard output could not be set apart: Write then writes to
  // standard output as it is.
  bool apart() const { return fd_ >= 0; }
  // Writes all bytes; false when a write failed.
  bool Write(const char *data, size_t size);
  // The last line that other code printed to standard output since the last
  // call, once all it printed has reached standard error; empty for none.
  std::string TakeOthersLine() { return relay_ ? relay_->TakeLastLine() : std::string(); }
  void ForgetOthersLine() {
    if (relay_) relay_->ForgetLastLine();
  }

 private:
  void StartRelay();

  int fd_ = -1;
  intptr_t readEnd_ = -1;  // the pipe's reading end
  std::unique_ptr<OutputRelay> relay_;
  unsigned codePage_ = 0;  // the console's code page to restore, 0 for none
};

}  // namespace kelm::platform
