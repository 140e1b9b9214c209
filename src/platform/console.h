// The process's standard output.
#pragma once

namespace kelm::platform {

// Writes UTF-8 text to standard output and flushes it.
void PrintToStdout(const char *text);

}  // namespace kelm::platform
