// The message source of an event source: the text table's description
// "name;file;number;" of it and the file of its message module, which holds
// the templates of its messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "config/text_table.h"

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

// Whether a parsed description names a module: a name, a file name, and a
// number of 0 or more ended by its ';'.
bool NamesModule(const MessageSourceSpec &spec);

// The file name of the source's message module, as the table gives it: the
// file field of its description (built in for 0 and 100, else the table's
// #DEF_CC_EVTLOG_SRC<source>), or the table's value for a field that starts
// with '#'. False (and out empty) when the table gives none. out holds
// kPathChars characters.
bool MessageModuleFileName(TextResourceTable *table, int32_t source, WChar *out);

}  // namespace kelm
