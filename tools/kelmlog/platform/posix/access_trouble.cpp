#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kelmlog/platform/access_trouble.h"
#include "platform/posix/fd.h"
#include "platform/posix/lock_file.h"

namespace kelm::platform {
namespace {

// The system's reason in lower case ("permission denied").
std::string Words(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string FolderOf(const std::string &file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Whether this account may make and remove names in the folder.
std::optional<AccessTrouble> FolderWriteTrouble(const std::string &folder) {
  if (access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return AccessTrouble{folder, Words(errno)};
}

}  // namespace

std::optional<AccessTrouble> ReadTrouble(const WChar *path) {
  const std::string file = posix::NarrowPath(path);
  if (file.empty() || access(file.c_str(), R_OK) == 0) return std::nullopt;
  const int error = errno;
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) {
    // Nothing there is no trouble of access; a folder on the way that
    // cannot be searched is.
    if (errno != EACCES) return std::nullopt;
    return AccessTrouble{FolderOf(file), Words(EACCES)};
  }
  return AccessTrouble{file, Words(error)};
}

std::optional<AccessTrouble> WriteTrouble(const WChar *path) {
  const std::string file = posix::NarrowPath(path);
  if (file.empty()) return std::nullopt;
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && access(file.c_str(), W_OK) != 0) return AccessTrouble{file, Words(errno)};
  return FolderWriteTrouble(FolderOf(file));
}

std::optional<LockTrouble> FindLockTrouble(const WChar *lockName, const WChar *guardedFile) {
  const posix::LockPlace place = posix::LockFilePlace(lockName, guardedFile);
  LockTrouble trouble;
  trouble.inFolder = true;
  trouble.folderChosen = place.folderFromEnvironment;
  trouble.where = place.folder;
  struct stat st {};
  switch (place.trouble) {
    case posix::LockPlaceTrouble::NoFolder:
      if (place.folder.empty())
        trouble.why = "no folder is known for it";
      else
        trouble.why = stat(place.folder.c_str(), &st) != 0 && errno != ENOENT ? Words(errno) : "there is no such folder";
      return trouble;
    case posix::LockPlaceTrouble::NotAFolder:
      trouble.why = "it is not a folder";
      return trouble;
    case posix::LockPlaceTrouble::EveryoneWrites:
      trouble.why = "every account may write that folder, so any of them could take the lock first or replace it";
      return trouble;
    case posix::LockPlaceTrouble::NotAPlainFile:
      // Or nothing could be seen there: a folder that cannot be searched.
      if (lstat(place.refusedFile.c_str(), &st) != 0) {
        trouble.why = Words(errno);
        return trouble;
      }
      trouble.where = place.refusedFile;
      trouble.atFile = true;
      trouble.why = "something that is not a plain file has the lock file's name";
      return trouble;
    case posix::LockPlaceTrouble::None:
      break;
  }
  if (place.path.empty()) {
    trouble.why = "its name is empty";
    return trouble;
  }
  // The lock file opened as the lock opens it (never waiting, never made
  // here); where it is missing, the right to make it.
  posix::Fd file(posix::OpenPath(place.path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file.ok()) return std::nullopt;
  if (errno != ENOENT) {
    trouble.where = place.path;
    trouble.atFile = true;
    trouble.why = Words(errno);
    return trouble;
  }
  const auto folder = FolderWriteTrouble(place.folder);
  if (!folder) return std::nullopt;
  trouble.why = folder->why;
  return trouble;
}

}  // namespace kelm::platform
