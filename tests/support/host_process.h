// What a test needs of its own process and of the processes it starts: the
// number of threads, programs run as separate processes, and an exception
// raised the way a host program's own code raises it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kelm::test {

// The threads of this process (POSIX: /proc/self/task; Windows: a snapshot).
size_t ThreadCount();

// Runs a program to its end, with this process's standard output and error:
// its exit code, or -1 when it did not start.
int RunProgram(const std::u16string &program, const std::vector<std::string> &arguments);

// Raises an exception as a host's code does: on POSIX a C++ exception, on
// Windows a structured exception with the code of a Visual C++ throw.
[[noreturn]] void RaiseHostException();

}  // namespace kelm::test
