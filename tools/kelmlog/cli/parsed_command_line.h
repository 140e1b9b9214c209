// What kelmlog's command line gave, as its parser fills it in: the global
// options, each command's own, and the texts that a command's handler turns
// into its options once the parse has checked them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/forward/forward_command.h"
#include "kelmlog/host/host.h"
#include "kelmlog/platform/terminal.h"
#include "kelmlog/serve/serve_command.h"
#include "kelmlog/show/query_command.h"
#include "kelmlog/show/show_command.h"
#include "kelmlog/writing/write_command.h"

namespace kelmlog {

struct ParsedCommandLine {
  GlobalOptions global;
  WriteOptions write;
  ShowOptions show;
  QueryOptions query;
  ForwardOptions forward;
  ServeOptions serve;
  std::string facility = "user";
  std::vector<int64_t> removeIds;
  std::string removeBefore;
  std::string showFormat = "text";
  std::string queryFormat = "text";
  int64_t showCount = -1;
  bool noPager = false;
  bool caseSensitive = false;  // --case-sensitive's value, once given
  bool caseSensitiveGiven = false;
  bool version = false;
  // Said on standard error once the whole command line has parsed.
  std::vector<std::string> warnings;

  // What standard output is, asked before anything redirects it: the pager
  // that show may start, and whether it takes colour escapes.
  kelm::platform::Pager *pager = nullptr;
  bool colour = false;
};

}  // namespace kelmlog
