// The stamp of a file through a handle that is already open, for the file
// calls that open one anyway.
#pragma once

#include <windows.h>

#include "platform/file_probe.h"

namespace kelm::platform::win32 {

// Size, last write and the file's index on its volume, asked of the open
// handle (which needs FILE_READ_ATTRIBUTES); regular when it is a disk file
// and no folder. False when the system refuses an answer.
bool ReadOpenFileStamp(HANDLE file, FileStamp &stamp);

}  // namespace kelm::platform::win32
