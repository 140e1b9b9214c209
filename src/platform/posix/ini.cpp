// INI files on POSIX: the whole file is read, and for a write rewritten in
// place, with the rules of platform/emulated/private_profile.h.
#include <fcntl.h>

#include <string>

#include "platform/emulated/private_profile.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/posix/fd.h"

namespace kelm::platform {
namespace {

bool Usable(const WChar *path) { return path && *path; }

bool Rewrite(const WChar *path, const std::string &bytes) {
  posix::Fd fd(posix::OpenRegularFile(posix::NarrowPath(path), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666));
  return fd.ok() && posix::WriteAll(fd.get(), bytes.data(), bytes.size());
}

}  // namespace

int32_t IniReadInt(const WChar *section, const WChar *key, int32_t def, const WChar *path) {
  std::string bytes;
  if (!Usable(path) || !ReadWholeFile(path, bytes, kMaxIniFileBytes)) return def;
  return ini::ReadInt(&bytes, section, key, def);
}

bool IniReadSection(const WChar *section, const WChar *path, IniSection &out) {
  out.clear();
  std::string bytes;
  if (ShouldFail(FailPoint::IniRead) || !Usable(path) || !Usable(section) ||
      !ReadWholeFile(path, bytes, kMaxIniFileBytes))
    return false;
  out = ini::SectionEntries(bytes, section);
  return !out.empty();
}

// A read-only file is refused as Windows refuses it, also for root.
bool IniWriteString(const WChar *section, const WChar *key, const WChar *value, const WChar *path) {
  if (!Usable(path)) return false;
  std::string bytes;
  if (FileExists(path) && (IsReadOnly(path) || !ReadWholeFile(path, bytes, kMaxIniFileBytes))) return false;
  return ini::SetKey(bytes, section, key, value) && Rewrite(path, bytes);
}

}  // namespace kelm::platform
