// kelmlog's command line: parses the arguments (UTF-8) and runs the command.
// Returns the exit status.
#pragma once

namespace kelmlog {

int RunKelmlog(int argc, const char *const *argv);

}  // namespace kelmlog
