// The ways another program changes a settings file that a reader keeps a
// stamp of (size, time of the last write, identity): each must be seen at
// the reader's next look. Both builds; the times through the standard
// library, which reaches the file's own time (FILETIME on Windows).
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace kelm::test {

inline bool WriteBytes(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline bool SetWriteTime(const std::filesystem::path &path, std::filesystem::file_time_type time) {
  std::error_code ec;
  std::filesystem::last_write_time(path, time, ec);
  return !ec;
}

// The file written and dated `age` back (an hour unless told): a file left
// so long is as meant, and a reading of it stands for it.
inline bool WriteOldFile(const std::filesystem::path &path, const std::string &bytes,
                         std::chrono::seconds age = std::chrono::hours(1)) {
  std::error_code ec;
  return WriteBytes(path, bytes) && SetWriteTime(path, std::filesystem::last_write_time(path, ec) - age);
}

struct FileChange {
  const char *what;
  // Puts `bytes` (of the old file's size) at path, the old file there.
  bool (*change)(const std::filesystem::path &path, const std::string &bytes);
  // Windows' quick look tells the file by its size, its time of the last
  // write and its creation time, which NTFS carries over to a file put in
  // place of another (name tunnelling) and Wine reports as the time of the
  // last write: a replacement given the old time is not told there.
  bool toldOnWindows = true;
};

// The old file's time of the last write, the same file written again with
// the new bytes, or a new file renamed over it.
inline bool ReplaceByRename(const std::filesystem::path &path, const std::string &bytes, bool keepTime) {
  std::error_code ec;
  const auto old = std::filesystem::last_write_time(path, ec);
  std::filesystem::path beside = path;
  beside += ".new";
  if (ec || !WriteBytes(beside, bytes) || (keepTime && !SetWriteTime(beside, old))) return false;
  std::filesystem::rename(beside, path, ec);
  return !ec;
}

// Each keeps the size; the second keeps the old time of the last write but
// for a second, the last keeps it whole, so that only the identity tells.
inline const std::vector<FileChange> &SameSizeChanges() {
  static const std::vector<FileChange> changes = {
      {"rewritten in place, the time now",
       [](const std::filesystem::path &path, const std::string &bytes) { return WriteBytes(path, bytes); }},
      {"rewritten in place, the time a second after the old one",
       [](const std::filesystem::path &path, const std::string &bytes) {
         std::error_code ec;
         const auto old = std::filesystem::last_write_time(path, ec);
         return !ec && WriteBytes(path, bytes) && SetWriteTime(path, old + std::chrono::seconds(1));
       }},
      {"replaced by a rename",
       [](const std::filesystem::path &path, const std::string &bytes) { return ReplaceByRename(path, bytes, false); }},
      {"replaced by a rename, with the old time",
       [](const std::filesystem::path &path, const std::string &bytes) { return ReplaceByRename(path, bytes, true); },
       false},
  };
  return changes;
}

}  // namespace kelm::test
