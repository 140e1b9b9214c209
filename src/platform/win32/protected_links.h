// The rule of protected links on Windows: a reparse point (a symbolic link
// or a junction) on the way to a path is followed only when its owner is the
// caller, the Administrators or the system, or the owner of the folder that
// holds it.
#pragma once

#include "common/text.h"

namespace kelm::platform::win32 {

// True unless a reparse point that the rule refuses lies on the way to the
// path, its last name included. Each folder of the full path is looked at
// by its name; a reparse point that the rule follows is left to Windows to
// resolve.
bool ReparsePointsAreProtected(const WChar *path);

}  // namespace kelm::platform::win32
