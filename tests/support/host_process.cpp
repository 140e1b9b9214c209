/*
 * Starts the program as a ChildProcess and returns what its Wait gives.
 */
#include "support/host_process.h"

namespace kelm::test {

int RunProgram(const std::u16string &program, const std::vector<std::string> &arguments) {
  ChildProcess child(program, arguments);
  return child.Wait();
}

}  // namespace kelm::test
