// Modules with numbered strings on POSIX: the module file is the .rc text,
// parsed when the module is loaded.
#include <fcntl.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/emulated/string_table.h"
#include "platform/posix/fd.h"
#include "platform/posix/last_error.h"
#include "platform/strings.h"

namespace kelm::platform {
namespace {

struct RcModule {
  RcStringMap strings;
};

// Reads a whole file of at most kMaxRcFileBytes; 0 or a Windows error code.
int32_t ReadModuleFile(const std::string &path, bool asDataFile, std::string &bytes) {
  posix::Fd fd(posix::OpenRegularFile(path, O_RDONLY));
  if (!fd.ok()) {
    int32_t error = ErrorFromErrno(errno);
    // LoadLibraryW names a missing module 126, the data-file load 2.
    return (error == kErrorFileNotFound && !asDataFile) ? kErrorModNotFound : error;
  }
  if (posix::ReadAll(fd.get(), bytes, kMaxRcFileBytes)) return 0;
  return errno == EFBIG ? kErrorBadExeFormat : ErrorFromErrno(errno);
}

StringModule Load(const WChar *path, bool asDataFile) {
  if (!path || !*path) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string bytes;
  int32_t error = ReadModuleFile(Utf16ToUtf8(path), asDataFile, bytes);
  if (error != 0) {
    SetLastErrorCode(error);
    return nullptr;
  }
  RcModule *module = new (std::nothrow) RcModule();
  if (!module) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (!ParseRcStringTable(bytes, module->strings)) {
    delete module;
    SetLastErrorCode(kErrorBadExeFormat);
    return nullptr;
  }
  return module;
}

}  // namespace

StringModule LoadStringModule(const WChar *path, bool asDataFile) {
  try {
    return Load(path, asDataFile);
  } catch (const std::bad_alloc &) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return nullptr;
  }
}

void FreeStringModule(StringModule module) { delete static_cast<RcModule *>(module); }

int LoadModuleString(StringModule module, uint32_t id, WChar *buffer, int capacity) {
  if (!module || !buffer || capacity < 1) return 0;
  // LoadStringW looks up only the low 16 bits of the number.
  const RcStringMap &strings = static_cast<const RcModule *>(module)->strings;
  auto it = strings.find(static_cast<uint16_t>(id & 0xFFFF));
  if (it == strings.end()) return 0;
  const std::u16string &text = it->second;
  size_t count = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
  if (count == 0) {
    if (capacity > 1) buffer[0] = 0;
    return 0;
  }
  text.copy(buffer, count);
  buffer[count] = 0;
  return static_cast<int>(count);
}

}  // namespace kelm::platform
