#include "platform/emulated/plain_inserts.h"

#include <cstdint>

namespace kelm::platform {
namespace {

constexpr int kMaxInsert = 99;

// How a plain insert is written; kNone for an insert that is not plain.
enum class Conversion : uint8_t { kNone, kString, kSigned, kUnsigned, kHex, kHexUpper };

Conversion ConversionOf(WChar c) {
  switch (c) {
    case u's':
      return Conversion::kString;
    case u'd':
    case u'i':
      return Conversion::kSigned;
    case u'u':
      return Conversion::kUnsigned;
    case u'x':
      return Conversion::kHex;
    case u'X':
      return Conversion::kHexUpper;
    default:
      return Conversion::kNone;
  }
}

bool IsDigit(WChar c) { return c >= u'0' && c <= u'9'; }

// The plain insert at percent, read as ScanInsert reads inserts (one or two
// digits, the first 1 to 9, then "!f!" or nothing); its number is 0 when it
// is none.
struct PlainInsert {
  int number = 0;
  size_t length = 0;
  Conversion conversion = Conversion::kNone;
};

PlainInsert ReadPlainInsert(const WChar *percent) {
  PlainInsert insert;
  const WChar *p = percent + 1;
  if (*p < u'1' || *p > u'9') return insert;
  int number = *p++ - u'0';
  if (IsDigit(*p)) number = number * 10 + (*p++ - u'0');
  Conversion conversion = Conversion::kString;
  if (*p == u'!') {
    conversion = ConversionOf(p[1]);
    if (conversion == Conversion::kNone || p[2] != u'!') return insert;
    p += 3;
  }
  insert.number = number;
  insert.length = static_cast<size_t>(p - percent);
  insert.conversion = conversion;
  return insert;
}

// The insert values in the order of their numbers, each one pointer-sized
// slot; numbers below the highest one asked for are read too, as the real
// function reads them.
class Slots {
 public:
  explicit Slots(va_list *args) { va_copy(list_, *args); }
  ~Slots() { va_end(list_); }
  Slots(const Slots &) = delete;
  Slots &operator=(const Slots &) = delete;
  uintptr_t Get(int number) {
    while (read_ < number) values_[++read_] = va_arg(list_, uintptr_t);
    return values_[number];
  }

 private:
  va_list list_;
  int read_ = 0;
  uintptr_t values_[kMaxInsert + 1];  // 1 to read_ are read
};

// The digits of value in base 10 or 16 (a constant each, so that no
// division instruction is needed).
template <uint32_t kBase>
void PutNumber(BoundedWriter &out, uint32_t value, const char *digits) {
  WChar text[12];
  size_t n = 0;
  do {
    text[n++] = static_cast<WChar>(digits[value % kBase]);
    value /= kBase;
  } while (value);
  while (n > 0) out.Put(text[--n]);
}

void PutInsert(BoundedWriter &out, Conversion conversion, uintptr_t value) {
  // Numbers take the low 32 bits of their slot, as printf's %d does.
  const auto number = static_cast<uint32_t>(value);
  switch (conversion) {
    case Conversion::kString: {
      const auto *text = reinterpret_cast<const WChar *>(value);
      out.PutRun(text, WLength(text));
      break;
    }
    case Conversion::kSigned:
      if (static_cast<int32_t>(number) < 0) {
        out.Put(u'-');
        PutNumber<10>(out, 0u - number, "0123456789");
      } else {
        PutNumber<10>(out, number, "0123456789");
      }
      break;
    case Conversion::kUnsigned:
      PutNumber<10>(out, number, "0123456789");
      break;
    case Conversion::kHex:
      PutNumber<16>(out, number, "0123456789abcdef");
      break;
    default:
      PutNumber<16>(out, number, "0123456789ABCDEF");
      break;
  }
}

}  // namespace

bool FormatPlainInserts(const WChar *source, WChar *out, size_t capacity, va_list *args,
                        size_t *written) {
  if (!source || !out || capacity == 0 || !args) return false;
  Slots slots(args);
  BoundedWriter sink{out, capacity};
  const WChar *p = source;
  while (*p) {
    const WChar *run = p;
    while (*p >= 0x20 && *p != u'%') ++p;
    sink.PutRun(run, static_cast<size_t>(p - run));
    if (*p == 0) break;
    // Line breaks and other controls, escapes and the other inserts are the
    // real function's own business.
    if (*p != u'%') return false;
    const PlainInsert insert = ReadPlainInsert(p);
    if (insert.number == 0) return false;
    const uintptr_t value = slots.Get(insert.number);
    // A null string too: "(null)" is its rule.
    if (insert.conversion == Conversion::kString && value == 0) return false;
    PutInsert(sink, insert.conversion, value);
    p += insert.length;
  }
  const bool ok = !sink.cut && sink.len > 0;
  sink.Terminate();
  *written = ok ? sink.len : 0;
  return true;
}

}  // namespace kelm::platform
