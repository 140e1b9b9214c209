/*
 * Overrides one environment variable for as long as an object lives. The constructor saves the
 * present value before it sets or removes the variable; the destructor puts that value back, or
 * removes a variable that was not there before. Objects for the same name must therefore end in
 * reverse order.
 */
#include <windows.h>

#include <vector>

#include "common/text.h"
#include "support/environment.h"

namespace kelm::test {
namespace {

std::wstring Wide(const std::string &text) {
  const std::u16string u = Utf8ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

// The process's own block, which CreateProcessW hands on to children.
ScopedVariable::ScopedVariable(const std::string &name, const std::optional<std::string> &value) : name_(name) {
  const std::wstring wide = Wide(name);
  // Without a buffer the call returns the size with the terminating null, so even an empty value
  // gives 1; the second call returns the length without it.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size > 0) {
    std::vector<wchar_t> old(size);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), old.data(), size);
    previous_ = Utf16ToUtf8(std::u16string(old.data(), old.data() + length));
  }
  SetEnvironmentVariableW(wide.c_str(), value ? Wide(*value).c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(Wide(name_).c_str(), previous_ ? Wide(*previous_).c_str() : nullptr);
}

}  // namespace kelm::test
