#include "platform/emulated/plain_inserts.h"

#include <cstdint>

#include "common/insert_syntax.h"

namespace kelm::platform {
namespace {

constexpr int kMaxInsert = 99;

// How a plain insert is written; kNone for an insert that is not plain.
enum class Conversion : uint8_t { kNone, kString, kSigned, kUnsigned, kHex, kHexUpper };

Conversion ConversionOf(const WChar *percent, const InsertScan &insert) {
  if (insert.number == 0) return Conversion::kNone;
  if (insert.format == InsertFormatKind::kNone) return Conversion::kString;
  if (insert.format != InsertFormatKind::kValid || insert.formatLength != 1) return Conversion::kNone;
  switch (*insert.Format(percent)) {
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

// Calls onInsert(percent, scan, conversion) for each insert and onText(text,
// count) for each run of text between them; false (at once) for a source
// that is not plain. No argument is read.
template <class OnText, class OnInsert>
bool Walk(const WChar *source, OnText onText, OnInsert onInsert) {
  const WChar *run = source;
  const WChar *p = source;
  while (*p) {
    if (*p != u'%') {
      if (*p < 0x20) return false;  // line breaks and other controls: the real function's own business
      ++p;
      continue;
    }
    const InsertScan insert = ScanInsert(p);
    const Conversion conversion = ConversionOf(p, insert);
    if (conversion == Conversion::kNone) return false;
    if (p > run) onText(run, static_cast<size_t>(p - run));
    if (!onInsert(insert, conversion)) return false;
    p += insert.Length();
    run = p;
  }
  if (p > run) onText(run, static_cast<size_t>(p - run));
  return true;
}

void PutNumber(BoundedWriter &out, uint32_t value, uint32_t base, const char *digits) {
  WChar text[12];
  size_t n = 0;
  do {
    text[n++] = static_cast<WChar>(digits[value % base]);
    value /= base;
  } while (value);
  while (n > 0) out.Put(text[--n]);
}

void PutInsert(BoundedWriter &out, Conversion conversion, uintptr_t value) {
  // Numbers take the low 32 bits of their slot, as printf's %d does.
  const auto number = static_cast<uint32_t>(value);
  switch (conversion) {
    case Conversion::kString:
      out.PutUntilZero(reinterpret_cast<const WChar *>(value));
      break;
    case Conversion::kSigned:
      if (static_cast<int32_t>(number) < 0) {
        out.Put(u'-');
        PutNumber(out, 0u - number, 10, "0123456789");
      } else {
        PutNumber(out, number, 10, "0123456789");
      }
      break;
    case Conversion::kUnsigned:
      PutNumber(out, number, 10, "0123456789");
      break;
    case Conversion::kHex:
      PutNumber(out, number, 16, "0123456789abcdef");
      break;
    default:
      PutNumber(out, number, 16, "0123456789ABCDEF");
      break;
  }
}

}  // namespace

bool FormatPlainInserts(const WChar *source, WChar *out, size_t capacity, va_list *args,
                        size_t *written) {
  if (!source || !out || capacity == 0 || !args) return false;
  // The shape first, then the values: each number takes the pointer-sized
  // slot of its place in the list, earlier ones read even where unused.
  int highest = 0;
  bool isString[kMaxInsert + 1] = {};
  if (!Walk(source, [](const WChar *, size_t) {},
            [&](const InsertScan &insert, Conversion conversion) {
              if (insert.number > highest) highest = insert.number;
              if (conversion == Conversion::kString) isString[insert.number] = true;
              return true;
            }))
    return false;
  uintptr_t slots[kMaxInsert + 1];  // 1 to highest are read below
  va_list list;
  va_copy(list, *args);
  for (int n = 1; n <= highest; ++n) slots[n] = va_arg(list, uintptr_t);
  va_end(list);
  // A null string is left to the real function: "(null)" is its rule.
  for (int n = 1; n <= highest; ++n)
    if (isString[n] && slots[n] == 0) return false;

  BoundedWriter sink{out, capacity};
  Walk(source, [&](const WChar *text, size_t count) { sink.PutRun(text, count); },
       [&](const InsertScan &insert, Conversion conversion) {
         PutInsert(sink, conversion, slots[insert.number]);
         return !sink.cut;
       });
  const bool ok = !sink.cut && sink.len > 0;
  sink.Terminate();
  *written = ok ? sink.len : 0;
  return true;
}

}  // namespace kelm::platform
