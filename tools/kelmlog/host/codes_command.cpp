#include "kelmlog/host/codes_command.h"

#include <cstdio>
#include <string>

#include "api/result_codes.h"
#include "common/text.h"
#include "kelmlog/program/print.h"

namespace kelmlog {

int RunCodes(const GlobalOptions &global) {
  Host host(global);
  std::string text = std::string("kelmevtlog ") + KELMEVTLOG_VERSION_STRING + "\n";
  for (int32_t code = EDBERR_OK; code <= kelm::kLastResultCode; ++code) {
    KELM_WCHAR buffer[128] = {};
    const bool has = host.library().api().errMsgText(code, buffer, 128) == 1;
    char line[16];
    std::snprintf(line, sizeof line, "%3d  ", code);
    text += line + (has ? kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(buffer)) : "(no message)") + "\n";
  }
  Print(text);
  return 0;
}

}  // namespace kelmlog
