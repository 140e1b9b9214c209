// The test registry of the Windows build: keys in the real registry, written
// through the registry API and removed when the test ends.
#include <windows.h>

#include "common/text.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

namespace kelm::test {

namespace {
const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

bool KeyExists(const std::u16string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The outermost key of path that does not exist yet; empty when it exists.
std::u16string FirstMissing(const std::u16string &path) {
  size_t pos = 0;
  for (;;) {
    size_t end = path.find(u'\\', pos);
    std::u16string prefix = path.substr(0, end);
    if (!KeyExists(prefix)) return prefix;
    if (end == std::u16string::npos) return {};
    pos = end + 1;
  }
}
}  // namespace

struct TestRegistry::State {
  std::u16string root;
  std::vector<std::u16string> created;  // keys that this object made, outermost first

  bool Create(const std::u16string &path) {
    // Below our own root only the root itself is removed at the end: the
    // shared parent stays, other test programs may be using it.
    bool ours = path.size() >= root.size() &&
                EqualsNoCaseAscii(std::u16string_view(path).substr(0, root.size()), root);
    std::u16string missing = ours ? (KeyExists(root) ? std::u16string() : root) : FirstMissing(path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    if (!missing.empty()) created.push_back(missing);
    return true;
  }

  bool Set(const std::u16string &path, const std::u16string &name, DWORD type, const void *data,
           size_t size) {
    if (!Create(path)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return false;
    LONG r = RegSetValueExW(key, name.empty() ? nullptr : W(name), 0, type,
                            static_cast<const BYTE *>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }
};

TestRegistry::TestRegistry() : state_(std::make_unique<State>()) {
  root_ = u"SOFTWARE\\KelmEvtLogTest\\" + Utf8ToUtf16(UniqueToken());
  state_->root = root_;
}

TestRegistry::~TestRegistry() {
  for (auto it = state_->created.rbegin(); it != state_->created.rend(); ++it)
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(*it));  // the key, its subkeys and values
}

bool TestRegistry::CreateKey(const std::u16string &key) { return state_->Create(key); }

bool TestRegistry::SetString(const std::u16string &key, const std::u16string &name,
                             const std::u16string &value) {
  return state_->Set(key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(char16_t));
}

bool TestRegistry::SetDword(const std::u16string &key, const std::u16string &name, uint32_t value) {
  return state_->Set(key, name, REG_DWORD, &value, 4);
}

bool TestRegistry::SetBinary(const std::u16string &key, const std::u16string &name,
                             const std::vector<uint8_t> &bytes) {
  return state_->Set(key, name, REG_BINARY, bytes.data(), bytes.size());
}

bool TestRegistry::SetRaw(const std::u16string &key, const std::u16string &name, uint32_t type,
                          const std::vector<uint8_t> &bytes) {
  return state_->Set(key, name, type, bytes.data(), bytes.size());
}

bool TestRegistry::WriteRawFile(const std::string &) { return false; }

std::u16string TestRegistry::FilePath() const { return {}; }

}  // namespace kelm::test
