// The registry of the POSIX build: a .reg file, read afresh at each key open.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/emulated/registry_file.h"
#include "platform/posix/fd.h"
#include "platform/registry.h"

namespace kelm::platform {
namespace {

constexpr char kDefaultRegistryPath[] = "/etc/kelmevtlog/registry.reg";

const char *RegistryFilePath() {
  const char *path = std::getenv("KELMEVTLOG_REGISTRY");
  return (path && *path) ? path : kDefaultRegistryPath;
}

// Reads the registry file into text. A missing file is an empty registry;
// any other failure is an error code for the open.
int32_t ReadRegistryText(std::u16string &text) {
  text.clear();
  posix::Fd fd(posix::OpenRegularFile(RegistryFilePath(), O_RDONLY));
  if (!fd.ok()) return (errno == ENOENT || errno == ENOTDIR) ? kErrorSuccess : kErrorAccessDenied;
  std::string bytes;
  if (!posix::ReadAll(fd.get(), bytes, kMaxRegistryFileBytes))
    return errno == EFBIG ? kErrorBadDb : kErrorAccessDenied;
  text = DecodeTextFile(bytes);
  return kErrorSuccess;
}

// Opens HKLM\subkey: the lookup of the value, or the error of the open.
int32_t OpenKey(const WChar *subkey, const WChar *valueName, RegFileLookup &found) {
  std::u16string_view path = subkey ? std::u16string_view(subkey) : std::u16string_view();
  if (!path.empty() && path[0] == u'\\') return kErrorBadPathname;
  std::u16string text;
  int32_t error = ReadRegistryText(text);
  if (error != kErrorSuccess) return error;
  found = LookupRegistryFile(text, path, valueName);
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
