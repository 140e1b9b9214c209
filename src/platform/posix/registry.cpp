// The registry of the POSIX build: a .reg file, read afresh at each key open
// unless its stamp shows it unchanged since a reading that stands for it.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/emulated/registry_file.h"
#include "platform/file_probe.h"
#include "platform/posix/fd.h"
#include "platform/registry.h"

namespace kelm::platform {
namespace {

constexpr char kDefaultRegistryPath[] = "/etc/kelmevtlog/registry.reg";

const char *RegistryFilePath() {
  const char *path = std::getenv("KELMEVTLOG_REGISTRY");
  return (path && *path) ? path : kDefaultRegistryPath;
}

// The text of the registry file as last read, with the stamp it had then;
// kept while that reading stands for the file (file_probe.h), so that the
// file is read again only when its stamp changed.
struct ReadText {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const std::u16string> text;
};

std::mutex readLock;
ReadText lastRead;  // under readLock

std::shared_ptr<const std::u16string> KeptText(const std::string &path, const FileStamp &stamp) {
  std::lock_guard<std::mutex> hold(readLock);
  return lastRead.text && lastRead.path == path && lastRead.stamp == stamp ? lastRead.text : nullptr;
}

void KeepText(const std::string &path, const FileStamp &stamp, std::shared_ptr<const std::u16string> text) {
  std::lock_guard<std::mutex> hold(readLock);
  lastRead = {path, stamp, std::move(text)};
}

// Reads the registry file into text. A missing file is an empty registry;
// any other failure is an error code for the open.
int32_t ReadRegistryText(std::shared_ptr<const std::u16string> &text) {
  static const std::shared_ptr<const std::u16string> kEmpty = std::make_shared<const std::u16string>();
  const std::string path = RegistryFilePath();
  const std::u16string widePath = Utf8ToUtf16(path);
  FileStamp before;
  const bool stamped = ReadFileStamp(widePath.c_str(), before);
  if (stamped && (text = KeptText(path, before))) return kErrorSuccess;
  if (!stamped && (errno == ENOENT || errno == ENOTDIR)) {
    text = kEmpty;
    return kErrorSuccess;
  }
  posix::Fd fd(posix::OpenRegularFile(path, O_RDONLY));
  if (!fd.ok()) {
    text = kEmpty;
    return (errno == ENOENT || errno == ENOTDIR) ? kErrorSuccess : kErrorAccessDenied;
  }
  std::string bytes;
  if (!posix::ReadAll(fd.get(), bytes, kMaxRegistryFileBytes)) {
    text = kEmpty;
    return errno == EFBIG ? kErrorBadDb : kErrorAccessDenied;
  }
  text = std::make_shared<const std::u16string>(DecodeTextFile(bytes));
  // Kept only when the file did not change while it was read.
  FileStamp after;
  if (stamped && ReadFileStamp(widePath.c_str(), after) && after == before && !WrittenWithinTimeStep(after))
    KeepText(path, after, text);
  return kErrorSuccess;
}

// Opens HKLM\subkey: the lookup of the value, or the error of the open.
int32_t OpenKey(const WChar *subkey, const WChar *valueName, RegFileLookup &found) {
  std::u16string_view path = subkey ? std::u16string_view(subkey) : std::u16string_view();
  if (!path.empty() && path[0] == u'\\') return kErrorBadPathname;
  std::shared_ptr<const std::u16string> text;
  int32_t error = ReadRegistryText(text);
  if (error != kErrorSuccess) return error;
  found = LookupRegistryFile(*text, path, valueName);
  bool isRoot = true;
  for (WChar ch : path) isRoot = isRoot && ch == u'\\';
  return (found.keyExists || isRoot) ? kErrorSuccess : kErrorFileNotFound;
}

}  // namespace

int32_t RegistryQueryValue(const WChar *subkey, const WChar *valueName, void *data,
                           uint32_t *size) {
  RegFileLookup found;
  int32_t error = OpenKey(subkey, valueName, found);
  if (error != kErrorSuccess) return error;
  if (data && !size) return kErrorInvalidParameter;
  if (!found.valueExists) return kErrorFileNotFound;
  const uint32_t needed = static_cast<uint32_t>(found.data.size());
  if (!size) return kErrorSuccess;
  if (data && *size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  if (data && needed) std::memcpy(data, found.data.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

bool RegistryKeyOpens(const WChar *subkey) {
  RegFileLookup found;
  return OpenKey(subkey, nullptr, found) == kErrorSuccess;
}

}  // namespace kelm::platform
