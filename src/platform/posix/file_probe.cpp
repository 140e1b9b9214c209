/*
 * Fills a FileStamp from one look at the path, following links, with times in nanoseconds since
 * 1970. ReadFileStamp uses statx and turns to plain stat only on ENOSYS. A failed look leaves the
 * stamp as it was.
 */
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <time.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/file_probe.h"
#include "platform/posix/fd.h"

namespace kelm::platform {

namespace {

// Times before 1970 come out negative: -1 s and 500000000 ns give -500000000.
int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

// Without statx (an older kernel, or a sandbox that refuses it): no birth time.
bool ReadStampWithoutBirth(const std::string &narrow, FileStamp &stamp) {
  struct stat st {};
  if (stat(narrow.c_str(), &st) != 0) return false;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified = Nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  stamp.identity = posix::FileIdentity(st.st_ino, st.st_dev);
  stamp.created = 0;
  stamp.statusChanged = Nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  stamp.regular = S_ISREG(st.st_mode);
  return true;
}

}  // namespace

// One statx: the birth time comes with the rest where the file system keeps it.
bool ReadFileStamp(const WChar *path, FileStamp &stamp) {
  const std::string narrow = posix::NarrowPath(path);
  if (narrow.empty()) return false;
  struct statx st {};
  if (statx(AT_FDCWD, narrow.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return errno == ENOSYS && ReadStampWithoutBirth(narrow, stamp);
  stamp.size = st.stx_size;
  stamp.modified = Nanoseconds(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  // makedev joins the two device numbers into the form stat reports, so both paths give a file the
  // same identity.
  stamp.identity = posix::FileIdentity(st.stx_ino, makedev(st.stx_dev_major, st.stx_dev_minor));
  // The mask tells whether the file system supplied a birth time; 0 means none.
  stamp.created = (st.stx_mask & STATX_BTIME) ? Nanoseconds(st.stx_btime.tv_sec, st.stx_btime.tv_nsec) : 0;
  stamp.statusChanged = Nanoseconds(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
  stamp.regular = S_ISREG(st.stx_mode);
  return true;
}

bool ReadQuickFileStamp(const WChar *path, FileStamp &stamp) { return ReadFileStamp(path, stamp); }

// Uses the wall clock, as file times do. The division drops fractions, so 2900000 ns gives 2; a
// modification time at least a millisecond ahead of the clock gives a negative result.
int64_t MillisecondsSinceModified(const FileStamp &stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nanoseconds = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return (nanoseconds - stamp.modified) / 1000000;
}

}  // namespace kelm::platform
