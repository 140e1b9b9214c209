// Standard output through the C runtime on both platforms, so the text keeps
// its place among what the host prints with the same runtime.
#include "platform/console.h"

#include <cstdio>
#include <cstring>

namespace kelm::platform {

void PrintToStdout(const char *text) {
  if (text) std::fwrite(text, 1, std::strlen(text), stdout);
  std::fflush(stdout);
}

}  // namespace kelm::platform
