// The first bytes of a file that the engine holds open, read without
// disturbing the locks that the engine's connections of this process hold
// on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace kelm::platform {

// Reads the first `size` bytes of the file at path, when it is the file of
// that identity (FileStamp::identity); false when it is another file, when
// it cannot be read, or when it is shorter.
// POSIX: read through a descriptor that this process already has open on the
// file, found among its open descriptors; the file is never opened and
// closed here, since closing any descriptor of a file drops every record
// lock that the process holds on it (an engine's connection in the middle of
// its transaction among them). Windows: the file is opened by its name,
// sharing everything, for this one read (its locks belong to handles, and
// the engine locks bytes far beyond the first page).
bool ReadStartOfOpenFile(const WChar *path, uint64_t identity, void *bytes, size_t size);

}  // namespace kelm::platform
