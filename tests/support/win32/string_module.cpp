/*
 * Builds a module that holds a given list of strings, by copying a template DLL and replacing its
 * resources with string tables. Blocks lays the strings out in memory, and WriteStringModule
 * stores each block under its number.
 */
#include <windows.h>

#include <map>

#include "support/string_module.h"

namespace kelm::test {

namespace {
const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

// RT_STRING blocks: block n holds the numbers 16(n-1) to 16(n-1)+15, each as
// its length followed by its units.
std::map<uint16_t, std::vector<uint16_t>> Blocks(const StringList &strings) {
  std::map<uint16_t, std::map<int, std::u16string>> grouped;
  // Number 17 goes to block 2, slot 1: 17 >> 4 is 1, plus 1, and 17 & 15 is 1. A number listed
  // twice keeps the later text.
  for (const auto &[id, text] : strings) grouped[static_cast<uint16_t>((id >> 4) + 1)][id & 15] = text;
  std::map<uint16_t, std::vector<uint16_t>> blocks;
  for (const auto &[block, texts] : grouped) {
    std::vector<uint16_t> &data = blocks[block];
    // A string is found by counting through its block, so a missing number still takes its place
    // with length 0.
    for (int i = 0; i < 16; ++i) {
      auto it = texts.find(i);
      const std::u16string text = it == texts.end() ? std::u16string() : it->second;
      data.push_back(static_cast<uint16_t>(text.size()));
      data.insert(data.end(), text.begin(), text.end());
    }
  }
  return blocks;
}
}  // namespace

bool WriteStringModule(const std::u16string &path, const StringList &strings) {
  const std::u16string templ = TestDataModuleDir() + u"evviewres.dll";
  if (!CopyFileW(W(templ), W(path), FALSE)) return false;
  HANDLE update = BeginUpdateResourceW(W(path), TRUE);  // drop the template's resources
  if (!update) return false;
  bool ok = true;
  for (auto &[block, data] : Blocks(strings))
    ok = ok && UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(block),
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), data.data(),
                               static_cast<DWORD>(data.size() * sizeof(uint16_t)));
  // After a failed update the changes are discarded and the result is false, but the copied file
  // stays at path.
  return EndUpdateResourceW(update, ok ? FALSE : TRUE) && ok;
}

}  // namespace kelm::test
