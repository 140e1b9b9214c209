// The exit statuses that kelmlog ends with, as the help lists them: one
// table, from which each command's paragraph is made.
#pragma once

#include <string>

namespace kelmlog {

// The "Exit status:" paragraph of command's help: the statuses that command
// can end with, one a line. An empty command gives every status there is
// (kelmlog's own help).
std::string ExitStatusHelp(const std::string &command);

}  // namespace kelmlog
