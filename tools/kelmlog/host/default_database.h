// Where the library's open puts the database when no path is given: the
// data directory (the registry's, else the library's folder) with EVENTDB
// and the file name of the text table, found by the library's own rules.
#pragma once

#include <string>

namespace kelmlog {

// folder: the library's folder, with its trailing separator. Empty when a
// path does not fit the library's fields.
std::u16string DefaultDatabasePath(const std::u16string &libraryFolder);

}  // namespace kelmlog
