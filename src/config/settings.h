// The settings refresh: SkipEventDB, the data directory and the database and
// INI paths, and the retention settings.
#pragma once

#include <cstdint>

struct EvtLogContext;

namespace kelm {

int32_t RefreshSettings(EvtLogContext *context);

}  // namespace kelm
