// kelmlog: write, read and maintain the event database through the library.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "kelmevtlog.h"

namespace {

std::string Narrow(const KELM_WCHAR *text) {
  return kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(text));
}

// Prints the library's version and the message of every result code.
int ShowCodes() {
  std::printf("kelmevtlog %s\n", KELMEVTLOG_VERSION_STRING);
  for (int32_t code = 0; code <= EDBERR_NOWRITEACCESSTODB; ++code) {
    KELM_WCHAR buf[128] = {};
    if (KelmEvtLog_GetErrMsgText(code, buf, 128))
      std::printf("%3d  %s\n", code, Narrow(buf).c_str());
    else
      std::printf("%3d  (no message)\n", code);
  }
  return 0;
}

void Usage(FILE *out) {
  std::fprintf(out,
               "usage: kelmlog COMMAND\n"
               "commands:\n"
               "  codes      print the library version and the message of every result code\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  // The demo grows with the library; for now it shows the result codes.
  if (argc < 2 || std::strcmp(argv[1], "codes") == 0 || std::strcmp(argv[1], "demo") == 0)
    return ShowCodes();
  Usage(stderr);
  return 2;
}
