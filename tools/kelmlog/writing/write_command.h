// kelmlog write: one event through a context of its source, the command
// line's inserts passed as the message's template asks for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/host/host.h"

namespace kelmlog {

struct WriteOptions {
  int32_t source = 0;
  bool async = false;
  int32_t type = 0;
  int32_t action = 0;
  int32_t message = 0;
  int32_t fenn = 0;
  std::vector<std::string> inserts;
};

int RunWrite(const GlobalOptions &global, const WriteOptions &options);

}  // namespace kelmlog
