#include "platform/posix/protected_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace kelm::platform::posix {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The rule itself. Root is trusted as the caller is: an account that is root
// needs no planted link to write anywhere.
bool LinkIsProtected(const struct stat &link, const struct stat &holder) {
  return link.st_uid == geteuid() || link.st_uid == 0 || link.st_uid == holder.st_uid;
}

// The names of a path in order, without empty ones and ".".
void PushNames(const std::string &path, std::deque<std::string> &names) {
  std::deque<std::string> found;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(at, end - at);
    if (!name.empty() && name != ".") found.push_back(std::move(name));
    at = end + 1;
  }
  names.insert(names.begin(), found.begin(), found.end());
}

int OpenAt(int folder, const char *name, int flags, unsigned mode = 0) {
  int fd;
  do {
    fd = openat(folder, name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The text of the link that fd (O_PATH, O_NOFOLLOW) holds: that very link,
// even if its name has been given to another one meanwhile.
bool ReadLinkText(int fd, std::string &text) {
  char buf[4096];
  const ssize_t n = readlinkat(fd, "", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
    if (n >= 0) errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

Walk PlaceByRule(const std::string &path, PlacedName &place, bool followLastLink) {
  place.name.clear();
  if (path.empty()) {
    errno = ENOENT;
    return Walk::kFailed;
  }
  Fd folder(OpenPath(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY));
  if (!folder.ok()) return Walk::kFailed;
  std::deque<std::string> names;
  PushNames(path, names);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    // ".." is never a link: the folder above the one reached.
    const int flags = name == ".." ? O_PATH | O_DIRECTORY : O_PATH | O_NOFOLLOW;
    Fd entry(OpenAt(folder.get(), name.c_str(), flags));
    struct stat st {};
    if (!entry.ok() || fstat(entry.get(), &st) != 0) {
      if (!last || errno != ENOENT) return Walk::kFailed;
      place.name = name;  // a name still free
      break;
    }
    if (S_ISLNK(st.st_mode) && (!last || followLastLink)) {
      struct stat holder {};
      if (fstat(folder.get(), &holder) != 0) return Walk::kFailed;
      if (!LinkIsProtected(st, holder)) {
        errno = EACCES;
        return Walk::kRefused;
      }
      std::string target;
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return Walk::kFailed;
      }
      if (!ReadLinkText(entry.get(), target)) return Walk::kFailed;
      if (target[0] == '/') {
        folder.Reset(OpenPath("/", O_PATH | O_DIRECTORY));
        if (!folder.ok()) return Walk::kFailed;
      }
      PushNames(target, names);
      continue;
    }
    if (last) {
      place.name = name;
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return Walk::kFailed;
    }
    folder.Reset(entry.Release());
  }
  if (place.name.empty()) place.name = ".";  // the path names a folder
  place.folder.Reset(folder.Release());
  return Walk::kDone;
}

int OpenByRule(const std::string &path, int flags, unsigned mode) {
  PlacedName place;
  // A caller's own O_NOFOLLOW keeps a link at the last name unfollowed.
  if (PlaceByRule(path, place, (flags & O_NOFOLLOW) == 0) != Walk::kDone) return -1;
  return OpenAt(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW, mode);
}

}  // namespace kelm::platform::posix
