#include "platform/modules.h"

namespace kelm::platform {

// The build stages a link to the system's libsqlite3-0 under this name.
std::u16string SqliteLibraryFileName() { return u"libsqlite3.so.0"; }

}  // namespace kelm::platform
