// libFuzzer: our FormatMessageW stand-in on any source text. Input: two bytes
// of output capacity (0 to 1023), then the source as UTF-16 units, low byte
// first. The output must stay in its buffer; a result other than 0 is its
// length up to the terminator.
#include <cstdarg>
#include <string>

#include "format_args.h"
#include "fuzz_input.h"
#include "platform/emulated/format_message.h"

namespace {

size_t Format(kelm::WChar *out, size_t capacity, const kelm::WChar *source, ...) {
  va_list args;
  va_start(args, source);
  size_t n = kelm::platform::OwnFormatMessage(source, out, capacity, &args);
  va_end(args);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t capacity = 0;
  std::u16string source;
  if (!kelm::fuzz::ReadFormatInput(data, size, capacity, source)) return 0;
  using kelm::fuzz::kArgTexts;

  kelm::fuzz::Buffer out(capacity);
  const size_t n = Format(out.get(), capacity, source.c_str(), KELM_FUZZ_ARGS);
  if (capacity > 0) KELM_FUZZ_CHECK(out.Terminated());
  KELM_FUZZ_CHECK(n == 0 || (n < capacity && out.get()[n] == 0));
  if (source.empty()) KELM_FUZZ_CHECK(n == 0);
  kelm::platform::FormatMessageWritesCount(source.c_str());
  return 0;
}
