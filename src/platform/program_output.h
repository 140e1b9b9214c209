// A command-line program's own standard output, kept apart from what anything
// else in the process prints there (a library that writes its diagnostics to
// standard output, for one).
#pragma once

#include <cstddef>

namespace kelm::platform {

// While the object lives, file descriptor 1 (on Windows also the standard
// output handle) is standard error, so that text printed to standard output
// by any code of the process lands there; Write sends bytes unchanged (no
// line-break translation) to where standard output went before. On a Windows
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

 private:
  int fd_ = -1;
  unsigned codePage_ = 0;  // the console's code page to restore, 0 for none
};

}  // namespace kelm::platform
