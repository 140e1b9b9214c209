// What stands between this account and the database, named for the
// messages of a failed open: the cross-process lock that every writer
// takes, the file and its folder.
#pragma once

#include <string>

namespace kelmlog {

// Why this account cannot write the database at dbPath (take its lock,
// write the file, make its journal beside it), in words that name the
// place, the system's reason and what to set; empty when nothing is found
// in the way.
std::string WriteAccessCause(const std::u16string &dbPath);

// Why this account cannot read the file at dbPath; empty when it can.
std::string ReadAccessCause(const std::u16string &dbPath);

}  // namespace kelmlog
