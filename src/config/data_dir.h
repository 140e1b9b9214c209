// The data directory that holds where the registry names none: the library's
// own folder, unless the build names one (KELM_DATA_DIR, with its trailing
// separator: an install under a system prefix, whose library folder no
// account writes, keeps its database there instead).
#pragma once

#include "common/text.h"

#ifndef KELM_DATA_DIR
#define KELM_DATA_DIR ""
#endif

namespace kelm {

inline constexpr WChar kBuiltDataDir[] = u"" KELM_DATA_DIR;

// The build's data directory, or moduleDir when the build names none.
inline const WChar *DefaultDataDir(const WChar *moduleDir) {
  return kBuiltDataDir[0] ? kBuiltDataDir : moduleDir;
}

}  // namespace kelm
