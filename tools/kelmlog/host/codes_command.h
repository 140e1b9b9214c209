// kelmlog codes: the library's version and the message of every result code.
#pragma once

#include "kelmlog/host/host.h"

namespace kelmlog {

int RunCodes(const GlobalOptions &global);

}  // namespace kelmlog
