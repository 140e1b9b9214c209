/*
 * Joins by text alone, so ".." stays in the result: "../a" in /x/y gives "/x/y/../a". An empty
 * path stays empty.
 */
#include <unistd.h>

#include <climits>

#include "common/text.h"
#include "kelmlog/platform/absolute_path.h"

namespace kelm::platform {

std::u16string AbsolutePath(const std::u16string &path) {
  if (path.empty() || path[0] == u'/') return path;
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return path;
  return Utf8ToUtf16(folder) + u"/" + path;
}

}  // namespace kelm::platform
