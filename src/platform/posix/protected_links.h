// The rule of protected links on POSIX: a path is walked one name at a time
// on open folders, so that what is checked is what is used, and a symbolic
// link on the way is followed only when its owner is the caller (the
// effective user), root, or the owner of the folder that holds the link.
// Any other link may have been planted by another account that can write
// that folder, to steer the caller's files elsewhere; it is refused.
#pragma once

#include <string>

#include "platform/posix/fd.h"

namespace kelm::platform::posix {

// The last name of a path and the folder that holds it, reached by the rule.
struct PlacedName {
  Fd folder;         // opened with O_PATH
  std::string name;  // "." when the path names a folder as a whole
};

enum class Walk {
  kDone,     // place is set
  kRefused,  // a link that the rule does not follow is on the way (errno EACCES)
  kFailed,   // a folder is missing or unreadable, or too many links (errno set)
};

// Walks the path by the rule. With followLastLink, a link at the last name is
// followed or refused like any other, so the name reached is no link (it may
// be missing); without it, the last name is left as it is, for what acts on
// a name itself (an exclusive creation, a rename, an unlink).
Walk PlaceByRule(const std::string &path, PlacedName &place, bool followLastLink);

// Opens the path by the rule, a link at the last name included unless the
// flags hold O_NOFOLLOW: the flags (O_NOFOLLOW and O_CLOEXEC added, so a link
// swapped in after the walk is not followed either) on the last name in the
// folder that the walk reached.
// -1 with errno set when the walk fails or a link was refused (EACCES).
int OpenByRule(const std::string &path, int flags, unsigned mode = 0);

}  // namespace kelm::platform::posix
