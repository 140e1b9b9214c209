// kelmlog demo: sample events of every sample source written in both modes,
// then shown with the database's statistics.
#pragma once

#include "kelmlog/host/host.h"

namespace kelmlog {

int RunDemo(const GlobalOptions &global);

}  // namespace kelmlog
