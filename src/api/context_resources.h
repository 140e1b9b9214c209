// What KelmEvtLog_Init fixes from the text table: names, paths and the
// source's message module.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "platform/modules.h"

namespace kelm {

constexpr int kSpecFieldChars = 128;  // 127 characters and the terminator

// The message-source description "name;file;number;" of a source.
struct MessageSourceSpec {
  WChar name[kSpecFieldChars];
  WChar fileName[kPathChars];  // the field (at most 127), or the table's value it names
  int32_t number;              // -1 until a third field is seen
};

// The built-in description of the sources 0 and 100.
extern const WChar kBuiltInSourceSpec[];

// Splits spec into its first three ';'-ended fields; text after the last ';'
// is no field, fields after the third are ignored, each field is cut to 127.
void ParseMessageSourceSpec(const WChar *spec, MessageSourceSpec *out);

// Fills the context's names from the text table beside the library and loads
// the source's message module. True for success.
[[nodiscard]] bool LoadContextResources(EvtLogContext *context,
                                        platform::ModuleHandle libraryModule);

}  // namespace kelm
