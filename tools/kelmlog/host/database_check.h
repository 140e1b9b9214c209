// The checks of a --db file before anything opens it: the library's open
// replaces a file it rejects (moved aside, an empty database in its place),
// rebuilds versions 1 and 2 empty and upgrades version 3 in place, so a
// command that only reads must know what the file is first.
#pragma once

#include <string>

#include "kelmlog/host/row_reader.h"

namespace kelmlog {

// Throws Failure when the file is missing or this account may not read it
// (kExitNoDatabase), or is not a regular file, is empty or is no SQLite
// database (kExitDataError).
void CheckDatabaseFile(const std::u16string &path);

// The version of an event database (the "Version" of General), read
// through a reader that changes nothing; throws Failure (kExitDataError)
// when the file is a SQLite database of something else.
std::string EventDatabaseVersion(const RowReader &reader, const std::u16string &path);

// The version that the library opens as it is.
inline constexpr char kCurrentVersion[] = "4";

// Throws Failure (kExitDataError) for a version that the library's open
// would rebuild or not take (all but 3 and 4).
void CheckVersionKept(const std::string &version, const std::u16string &path);

}  // namespace kelmlog
