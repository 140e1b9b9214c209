// Read-only access to HKEY_LOCAL_MACHINE. Windows calls the registry; POSIX
// reads a .reg file ("Windows Registry Editor Version 5.00", UTF-8 or UTF-16
// with BOM) named by KELMEVTLOG_REGISTRY (default /etc/kelmevtlog/registry.reg),
// at each key open again when its stamp changed since a reading that stands
// for it (file_probe.h; a missing file is an empty registry). Results are
// Windows error codes (platform/error_codes.h): 0 success, 2 not found, 234
// more data, 5 access denied (an unreadable file), 161 a path that begins with
// a backslash, 1009 a file too large to be read.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/error_codes.h"

namespace kelm::platform {

// Opens HKLM\subkey for reading and queries one value into data (size in
// bytes, in and out, updated as RegQueryValueExW does), without looking at the
// value's type. An empty subkey is HKLM itself.
int32_t RegistryQueryValue(const WChar *subkey, const WChar *valueName, void *data,
                           uint32_t *size);

// True when HKLM\subkey opens for querying values.
bool RegistryKeyOpens(const WChar *subkey);

}  // namespace kelm::platform
