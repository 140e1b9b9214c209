// The program's entry on Windows: the wide entry point of the C runtime
// receives the arguments as UTF-16, which kelmlog turns into UTF-8, so that
// inserts outside the ANSI code page arrive whole.
#include <string>
#include <vector>

#include "common/text.h"
#include "kelmlog/cli/kelmlog.h"

int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(argv[i])));
  std::vector<const char *> pointers;
  for (const auto &arg : args) pointers.push_back(arg.c_str());
  return kelmlog::RunKelmlog(argc, pointers.data());
}
