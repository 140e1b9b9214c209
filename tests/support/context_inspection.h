// What a test may see of a context record beyond the exports: its settings,
// its message module, whether its database is open and whether it has a
// writer. The library's own layout of the record is read, so a handle of the
// staged library reads the same as one made in the test program.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace kelm::test {

inline ContextSettings &SettingsOf(EvtLogContext *c) { return c->settings; }
inline platform::StringModule &MessageModuleOf(EvtLogContext *c) { return c->messageModule; }
inline EvtDatabase *DatabaseOf(EvtLogContext *c) { return &c->database; }
inline const WChar *FormatBufferOf(const EvtLogContext *c) { return c->formatBuffer.get(); }
inline int32_t SourceOf(const EvtLogContext *c) { return c->source; }
inline int32_t AsyncModeOf(const EvtLogContext *c) { return c->asyncMode; }
inline bool DatabaseOpen(const EvtLogContext *c) { return c->dbOpen != 0; }
// The writer with its thread, stop signal and queue; null when none runs.
inline Writer *WriterOf(const EvtLogContext *c) { return c->writer.get(); }

}  // namespace kelm::test
