/*
 * Chooses the pager command and the environment variables to add for it.
 */
#include <cstdlib>

#include "kelmlog/platform/terminal.h"

namespace kelm::platform {

std::string DefaultPagerCommand() {
  const char *named = std::getenv("KELMLOG_PAGER");
  // PAGER counts only when KELMLOG_PAGER is unset; an empty KELMLOG_PAGER gives an empty result.
  if (!named) named = std::getenv("PAGER");
  const std::string command = named ? named : SystemPager();
  const size_t first = command.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = command.find_last_not_of(" \t");
  // Blanks are trimmed only to compare with "cat"; other commands are returned untouched.
  return command.substr(first, last - first + 1) == "cat" ? std::string() : command;
}

std::vector<std::pair<std::string, std::string>> PagerVariables() {
  std::vector<std::pair<std::string, std::string>> added;
  if (!std::getenv("LESS")) added.emplace_back("LESS", "FRX");
  if (!std::getenv("LESSCHARSET")) added.emplace_back("LESSCHARSET", "utf-8");
  return added;
}

}  // namespace kelm::platform
