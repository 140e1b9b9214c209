/*
 * Gives the SQLite library's file name on Windows, without a directory.
 */
#include "platform/modules.h"

namespace kelm::platform {

std::u16string SqliteLibraryFileName() { return u"sqlite3.dll"; }

}  // namespace kelm::platform
