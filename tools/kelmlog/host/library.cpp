#include "kelmlog/host/library.h"

#include "common/text.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {

Library::Library(const std::u16string &folder) : folder_(folder) {
  const std::u16string path = folder + kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  const std::string file = kelm::Utf16ToUtf8(path);
  module_ = kelm::platform::OpenLibrary(path.c_str());
  if (!module_) throw Failure(kExitUnavailable, "cannot load the event logger library " + file);
  if (const char *missing = kelm::BindExports(module_, api_)) {
    kelm::platform::CloseLibrary(module_);
    throw Failure(kExitUnavailable, file + " does not export " + missing);
  }
}

Library::~Library() { kelm::platform::CloseLibrary(module_); }

std::string Library::Message(int32_t code) const {
  KELM_WCHAR buffer[256] = {};
  if (api_.errMsgText(code, buffer, 256) == 1)
    return kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(buffer));
  return code == EDBERR_OK ? "Success." : "Unspecified failure.";
}

std::u16string ProgramFolder() {
  std::u16string drive, dir;
  kelm::platform::SplitDriveDir(kelm::platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  return drive + dir;
}

std::u16string AsFolder(const std::u16string &path) {
  if (path.empty()) return path;
  const char16_t last = path.back();
  if (last == u'/' || last == kelm::platform::PathSeparator()) return path;
  return path + kelm::platform::PathSeparator();
}

}  // namespace kelmlog
