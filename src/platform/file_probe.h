// What a reader learns of a file without opening it for writing: a stamp
// that changes when the file is written or replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace kelm::platform {

struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;   // time of the last write, in the platform's finest unit
  uint64_t identity = 0;  // the file itself: inode and device, or its index on its volume
  // When the file was made, where the file system keeps it (else 0): a file
  // made anew at a freed inode number has the old identity but not its birth.
  int64_t created = 0;
  // POSIX: the last change of the file's status (its content, mode, owner or
  // names: a chmod, a rename), in the same unit; else 0.
  int64_t statusChanged = 0;
  bool regular = false;   // a regular file (not a folder, device or pipe)

  bool operator==(const FileStamp &o) const {
    return size == o.size && modified == o.modified && identity == o.identity && created == o.created &&
           statusChanged == o.statusChanged && regular == o.regular;
  }
  bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

// The stamp of the file at path (links followed); false when there is none.
bool ReadFileStamp(const WChar *path, FileStamp &stamp);

// The same for a file looked at often (the INI file at every settings
// refresh), from the path alone: size, time of the last write, regular or
// not, and as identity what comes with them. POSIX: the inode and device, as
// above. Windows: the creation time, which a file put in its place has of
// its own (unless name tunnelling carries the old one over); the volume's
// file index needs an open and a query that under Wine cost more than
// reading the file.
bool ReadQuickFileStamp(const WChar *path, FileStamp &stamp);

// How long ago, by the calendar clock, the stamp's last write was, in
// milliseconds; negative for a time in the future (a clock set back).
int64_t MillisecondsSinceModified(const FileStamp &stamp);

// The coarsest step of the times that file systems keep (FAT: two seconds).
// A stamp taken longer than this after the file's last write shows any later
// write in its time, even one of the same size in place: a reading of the
// file under such a stamp stands for the file for as long as the stamp stays
// the same. A reading of a file written within the step does not: a rewrite
// in the same step may leave size and time as they were.
inline constexpr int64_t kFileTimeStepMilliseconds = 2000;

// True when the stamp's last write lies within that step of now, either way
// (a clock set back). A later change of status (a chmod, a rename) alters
// the POSIX stamp unless it falls in the same tick of the file system's
// clock as the reading.
inline bool WrittenWithinTimeStep(const FileStamp &stamp) {
  const int64_t age = MillisecondsSinceModified(stamp);
  return age > -kFileTimeStepMilliseconds && age < kFileTimeStepMilliseconds;
}

}  // namespace kelm::platform
