// The settings refresh: SkipEventDB, the data directory and the database and
// INI paths, and the retention settings. Settings are read afresh at every
// use; a context's writer thread and a caller may refresh at the same time, so
// the fields are written and read as a whole under the context's settingsLock.
#pragma once

#include <cstdint>

#include "common/buffer_sizes.h"
#include "common/text.h"

struct EvtLogContext;

namespace kelm {

// Always returns 1: every source has a silent fallback.
int32_t RefreshSettings(EvtLogContext *context);

struct RetentionSettings {
  int32_t limitMode;
  int32_t maxCount;
  int32_t maxAgeDays;
};

// Consistent copies of the settings, for readers of the context.
RetentionSettings ReadRetentionSettings(EvtLogContext *context);
int32_t ReadSkipEventDb(EvtLogContext *context);
// Copies a path field of the context under the lock.
void ReadPathField(EvtLogContext *context, const WChar (&field)[kPathChars], WChar (&out)[kPathChars]);

}  // namespace kelm
