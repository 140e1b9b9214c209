// libFuzzer: our msvcrt-style wide printf on any format. Input: two bytes of
// output capacity (0 to 1023), then the format as UTF-16 units, low byte
// first. The output must stay in its buffer and end where the result says.
#include <cstdarg>
#include <string>

#include "format_args.h"
#include "fuzz_input.h"
#include "platform/emulated/vsnwprintf.h"

namespace {

int Print(kelm::WChar *out, size_t capacity, const kelm::WChar *format, ...) {
  va_list args;
  va_start(args, format);
  int n = kelm::platform::OwnFormatPrintf(out, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t capacity = 0;
  std::u16string format;
  if (!kelm::fuzz::ReadFormatInput(data, size, capacity, format)) return 0;
  using kelm::fuzz::kArgTexts;

  kelm::fuzz::Buffer out(capacity);
  const int n = Print(out.get(), capacity, format.c_str(), KELM_FUZZ_ARGS);
  if (capacity == 0) {
    KELM_FUZZ_CHECK(n == -1);
  } else {
    KELM_FUZZ_CHECK(out.Terminated());
    KELM_FUZZ_CHECK(n == -1 || (static_cast<size_t>(n) < capacity && out.get()[n] == 0));
    if (n == -1) KELM_FUZZ_CHECK(out.get()[capacity - 1] == 0);
  }
  kelm::platform::PrintfWritesCount(format.c_str());
  return 0;
}
