#include "platform/emulated/vsnwprintf.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelm::platform::printf_engine {
namespace {

// One directive: flags, width, precision, size prefixes and the conversion
// character, as parsed after its '%'.
struct Directive {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  bool widthStar = false;
  int32_t width = 0;
  bool precStar = false;
  bool hasPrec = false;
  int32_t prec = 0;
  bool is64 = false;    // ll, I64, j
  bool ptrSize = false; // I, z, t before an integer conversion
  bool wide = false;    // w
  WChar length = 0;     // the last of h, l, L; 'H' for hh
  WChar conv = 0;
};

bool IsDigit(WChar c) { return c >= u'0' && c <= u'9'; }

bool IsIntegerConv(WChar c) {
  return c == u'd' || c == u'i' || c == u'o' || c == u'u' || c == u'x' || c == u'X';
}

bool IsFloatConv(WChar c) {
  return c == u'e' || c == u'E' || c == u'f' || c == u'g' || c == u'G' || c == u'a' || c == u'A';
}

// Decimal digits as the runtime reads them: an int that wraps on overflow.
int32_t ParseCount(const WChar *&p) {
  uint32_t v = 0;
  while (IsDigit(*p)) v = v * 10u + static_cast<uint32_t>(*p++ - u'0');
  return static_cast<int32_t>(v);
}

void ParseFlags(const WChar *&p, Directive &s) {
  for (;; ++p) {
    switch (*p) {
      case u'+': s.plus = true; break;
      case u' ': s.space = true; break;
      case u'-': s.left = true; break;
      case u'0': s.zero = true; break;
      case u'#': s.alt = true; break;
      default: return;
    }
  }
}

// 'I' alone is a size prefix only where the dialect accepts it: msvcrt before
// an integer conversion, FormatMessage's printf unless a digit or the end follows.
bool AcceptsPlainI(WChar next, Dialect dialect) {
  if (dialect == Dialect::Msvcrt) return IsIntegerConv(next);
  return !(IsDigit(next) || next == 0);
}

void ParseSizes(const WChar *&p, Directive &s, Dialect dialect) {
  for (;;) {
    const WChar c = *p;
    if (c == u'l' && p[1] == u'l') {
      s.is64 = true;
      p += 2;
    } else if (c == u'h' && p[1] == u'h') {
      s.length = u'H';
      p += 2;
    } else if (c == u'h' || c == u'l' || c == u'L') {
      s.length = c;
      ++p;
    } else if (c == u'I' && p[1] == u'6' && p[2] == u'4') {
      s.is64 = true;
      p += 3;
    } else if (c == u'I' && p[1] == u'3' && p[2] == u'2') {
      p += 3;
    } else if (c == u'I' && AcceptsPlainI(p[1], dialect)) {
      s.ptrSize = true;
      ++p;
    } else if ((c == u'z' || c == u't') && IsIntegerConv(p[1])) {
      s.ptrSize = true;
      ++p;
    } else if (c == u'j') {
      s.is64 = true;
      ++p;
    } else if (c == u'w') {
      s.wide = true;
      ++p;
    } else if (c == u'F' || (c == u'N' && dialect == Dialect::Msvcrt)) {
      ++p;  // far/near pointer prefixes: ignored
    } else {
      return;
    }
  }
}

// Parses from just after the '%' up to the conversion character, which p is
// left on (it may be the terminator).
void ParseDirective(const WChar *&p, Directive &s, Dialect dialect) {
  ParseFlags(p, s);
  if (*p == u'*') {
    s.widthStar = true;
    ++p;
  } else {
    s.width = ParseCount(p);
  }
  if (*p == u'.') {
    s.hasPrec = true;
    ++p;
    if (*p == u'*') {
      s.precStar = true;
      ++p;
    } else {
      s.prec = ParseCount(p);
    }
  }
  ParseSizes(p, s, dialect);
  s.conv = *p;
}

// --- arguments ---------------------------------------------------------------

uintptr_t NextSlot(ArgReader &a) { return a.next < a.slotCount ? a.slots[a.next++] : 0; }

uint32_t ReadInt32(ArgReader &a) {
  if (a.list) return static_cast<uint32_t>(va_arg(*a.list, int));
  return static_cast<uint32_t>(NextSlot(a));
}

uint64_t ReadInt64(ArgReader &a) {
  if (a.list) return static_cast<uint64_t>(va_arg(*a.list, long long));
  if (sizeof(uintptr_t) >= sizeof(uint64_t)) return NextSlot(a);
  const uint64_t low = NextSlot(a);
  const uint64_t high = NextSlot(a);
  return low | (high << 32);
}

uintptr_t ReadPointer(ArgReader &a) {
  if (a.list) return reinterpret_cast<uintptr_t>(va_arg(*a.list, void *));
  return NextSlot(a);
}

double ReadDouble(ArgReader &a) {
  if (a.list) return va_arg(*a.list, double);
  return 0.0;
}

// --- output helpers ----------------------------------------------------------

void Pad(Sink &out, WChar ch, uint64_t count) {
  for (uint64_t i = 0; i < count && !out.cut; ++i) out.Put(ch);
}

uint64_t PadCount(int32_t width, uint64_t len) {
  return width > 0 && static_cast<uint64_t>(width) > len ? static_cast<uint64_t>(width) - len : 0;
}

// Narrow text: msvcrt's "C" locale maps each byte to the same code;
// FormatMessage converts from the ANSI code page (Windows-1252 here).
WChar DecodeNarrow(unsigned char byte, Dialect dialect) {
  static const char16_t kCp1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (dialect == Dialect::FormatMessage && byte >= 0x80 && byte < 0xA0) return kCp1252[byte - 0x80];
  return byte;
}

bool IsNarrowText(const Directive &s) {
  if (s.wide || s.length == u'l') return false;
  if (s.length == u'h' || s.length == u'H') return true;
  return s.conv == u'S' || s.conv == u'C';
}

// A string field: the text (at most the precision), padded to the width with
// zeros or blanks on the left, or blanks on the right.
template <class Unit>
void PutText(Sink &out, const Directive &s, const Unit *text, Dialect dialect) {
  uint64_t len = 0;
  const uint64_t max = s.hasPrec && s.prec >= 0 ? static_cast<uint64_t>(s.prec) : UINT64_MAX;
  while (len < max && text[len]) ++len;
  const uint64_t pad = PadCount(s.width, len);
  if (!s.left) Pad(out, s.zero ? u'0' : u' ', pad);
  for (uint64_t i = 0; i < len && !out.cut; ++i) {
    if constexpr (sizeof(Unit) == 1)
      out.Put(DecodeNarrow(static_cast<unsigned char>(text[i]), dialect));
    else
      out.Put(static_cast<WChar>(text[i]));
  }
  if (s.left) Pad(out, u' ', pad);
}

void PutString(Sink &out, const Directive &s, ArgReader &args, Dialect dialect) {
  const void *p = reinterpret_cast<const void *>(ReadPointer(args));
  if (!p) return PutText(out, s, u"(null)", dialect);
  if (IsNarrowText(s)) return PutText(out, s, static_cast<const char *>(p), dialect);
  PutText(out, s, static_cast<const WChar *>(p), dialect);
}

void PutChar(Sink &out, const Directive &s, ArgReader &args, Dialect dialect) {
  const uint32_t v = ReadInt32(args);
  const WChar ch = IsNarrowText(s) ? DecodeNarrow(static_cast<unsigned char>(v & 0xFF), dialect)
                                   : static_cast<WChar>(v & 0xFFFF);
  // A field of one character, which may be zero; a precision of 0 leaves it out.
  const uint64_t len = s.hasPrec && s.prec == 0 ? 0 : 1;
  const uint64_t pad = PadCount(s.width, len);
  if (!s.left) Pad(out, s.zero ? u'0' : u' ', pad);
  if (len) out.Put(ch);
  if (s.left) Pad(out, u' ', pad);
}

void PutPointer(Sink &out, Directive s, ArgReader &args) {
  const uintptr_t v = ReadPointer(args);
  WChar text[2 + 2 * sizeof(uintptr_t) + 1];
  size_t n = 0;
  if (s.alt) {
    text[n++] = u'0';
    text[n++] = u'X';
  }
  for (int shift = static_cast<int>(8 * sizeof(uintptr_t)) - 4; shift >= 0; shift -= 4)
    text[n++] = static_cast<WChar>("0123456789ABCDEF"[(v >> shift) & 0xF]);
  text[n] = 0;
  s.zero = false;
  PutText(out, s, text, Dialect::Msvcrt);
}

// --- integers ----------------------------------------------------------------

unsigned IntegerBits(const Directive &s) {
  if (s.is64) return 64;
  if (s.ptrSize) return 8 * sizeof(uintptr_t);
  if (s.length == u'h') return 16;
  return 32;
}

void PutInteger(Sink &out, const Directive &s, ArgReader &args) {
  const unsigned bits = IntegerBits(s);
  uint64_t v = bits == 64 ? ReadInt64(args) : ReadInt32(args);
  if (bits < 64) v &= (uint64_t{1} << bits) - 1;
  const bool isSigned = s.conv == u'd' || s.conv == u'i';
  const bool negative = isSigned && (v >> (bits - 1)) & 1;
  if (negative) v = (0 - v) & (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1);
  const bool zeroValue = v == 0;

  const unsigned base = s.conv == u'o' ? 8 : (s.conv == u'x' || s.conv == u'X') ? 16 : 10;
  const char *digitSet = s.conv == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  size_t n = 0;
  const bool noDigits = v == 0 && s.hasPrec && s.prec == 0;
  if (!noDigits) {
    do {
      digits[n++] = digitSet[v % base];
      v /= base;
    } while (v);
  }

  uint64_t zeros = s.hasPrec && s.prec > 0 && static_cast<uint64_t>(s.prec) > n ? static_cast<uint64_t>(s.prec) - n : 0;
  if (s.alt && base == 8 && n > 0 && zeros == 0 && digits[n - 1] != '0') zeros = 1;

  WChar prefix[3] = {0, 0, 0};
  size_t prefixLen = 0;
  if (negative)
    prefix[prefixLen++] = u'-';
  else if (isSigned && s.plus)
    prefix[prefixLen++] = u'+';
  else if (isSigned && s.space)
    prefix[prefixLen++] = u' ';
  if (s.alt && base == 16 && !zeroValue) {
    prefix[prefixLen++] = u'0';
    prefix[prefixLen++] = s.conv == u'X' ? u'X' : u'x';
  }

  const uint64_t pad = PadCount(s.width, prefixLen + zeros + n);
  if (!s.left && !s.zero) Pad(out, u' ', pad);
  for (size_t i = 0; i < prefixLen; ++i) out.Put(prefix[i]);
  if (!s.left && s.zero) Pad(out, u'0', pad);
  Pad(out, u'0', zeros);
  while (n && !out.cut) out.Put(static_cast<WChar>(digits[--n]));
  if (s.left) Pad(out, u' ', pad);
}

// --- floating point (msvcrt only) --------------------------------------------

// Microsoft writes at least three exponent digits: 1.5e+000.
void WidenExponent(std::string &text) {
  const size_t e = text.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= text.size()) return;
  const size_t digitsAt = (text[e + 1] == '+' || text[e + 1] == '-') ? e + 2 : e + 1;
  const size_t count = text.size() - digitsAt;
  if (count < 3) text.insert(digitsAt, 3 - count, '0');
}

// Whether v lies exactly halfway between two results of the conversion at
// this precision. A double next to such a tie differs from it within 17
// significant digits, so 20 more digits show whether it is one.
bool IsDecimalTie(double v, WChar conv, int prec) {
  const bool fixed = conv == u'f';
  int kept = prec;  // digits after the point that the conversion keeps
  if (conv == u'g' || conv == u'G') kept = (prec == 0 ? 1 : prec) - 1;
  char digits[1600];  // 309 integer digits, 1100 + 20 after the point
  std::snprintf(digits, sizeof digits, fixed ? "%.*f" : "%.*e", kept + 20, std::fabs(v));
  const char *point = std::strchr(digits, '.');
  if (!point) return false;
  const char *rest = point + 1 + kept;
  if (rest[0] != '5') return false;
  for (int i = 1; i < 20; ++i)
    if (rest[i] != '0') return false;
  return true;
}

void PutFloat(Sink &out, const Directive &s, ArgReader &args) {
  double v = ReadDouble(args);
  const bool hex = s.conv == u'a' || s.conv == u'A';
  int prec = s.hasPrec && s.prec >= 0 ? s.prec : (hex ? 13 : 6);
  if (prec > 1100) prec = 1100;  // beyond this a double has no further nonzero digits
  // Microsoft rounds a tie away from zero where the C library rounds it to even.
  if (!hex && std::isfinite(v) && v != 0 && IsDecimalTie(v, s.conv, prec))
    v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);

  char format[8];
  size_t f = 0;
  format[f++] = '%';
  if (s.plus)
    format[f++] = '+';
  else if (s.space)
    format[f++] = ' ';
  if (s.alt) format[f++] = '#';
  format[f++] = '.';
  format[f++] = '*';
  format[f++] = static_cast<char>(s.conv);
  format[f] = 0;

  const int size = std::snprintf(nullptr, 0, format, prec, v);
  if (size < 0) return;
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, prec, v);
  text.resize(static_cast<size_t>(size));
  if (!hex && std::isfinite(v)) WidenExponent(text);

  // Sign and "0x" stay in front of zero padding.
  size_t lead = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
  if (hex && text.size() >= lead + 2 && text[lead] == '0') lead += 2;
  const uint64_t pad = PadCount(s.width, text.size());
  const bool zeroPad = s.zero && !s.left && std::isfinite(v);
  if (!s.left && !zeroPad) Pad(out, u' ', pad);
  for (size_t i = 0; i < lead; ++i) out.Put(static_cast<WChar>(text[i]));
  if (zeroPad) Pad(out, u'0', pad);
  for (size_t i = lead; i < text.size() && !out.cut; ++i) out.Put(static_cast<WChar>(text[i]));
  if (s.left) Pad(out, u' ', pad);
}

// --- one conversion ----------------------------------------------------------

// Reads the star arguments in order: width first, then precision.
void ReadStars(Directive &s, ArgReader &args) {
  if (s.widthStar) {
    const int32_t w = static_cast<int32_t>(ReadInt32(args));
    if (w < 0) {
      s.left = true;
      s.width = static_cast<int32_t>(0u - static_cast<uint32_t>(w));
    } else {
      s.width = w;
    }
  }
  if (s.precStar) {
    const int32_t p = static_cast<int32_t>(ReadInt32(args));
    if (p < 0)
      s.hasPrec = false;
    else
      s.prec = p;
  }
}

// Returns false for a character that is no conversion of the dialect: the
// runtime then prints it (and what follows) as plain text.
bool Convert(Sink &out, const Directive &s, ArgReader &args, Dialect dialect) {
  switch (s.conv) {
    case u's':
    case u'S':
      PutString(out, s, args, dialect);
      return true;
    case u'c':
    case u'C':
      PutChar(out, s, args, dialect);
      return true;
    case u'p':
      PutPointer(out, s, args);
      return true;
    case u'n':
      ReadPointer(args);  // the count is never written
      return true;
    default:
      break;
  }
  if (IsIntegerConv(s.conv)) {
    PutInteger(out, s, args);
    return true;
  }
  if (IsFloatConv(s.conv) && dialect == Dialect::Msvcrt) {
    PutFloat(out, s, args);
    return true;
  }
  return false;
}

bool IsConversion(WChar c, Dialect dialect) {
  return c == u's' || c == u'S' || c == u'c' || c == u'C' || c == u'p' || c == u'n' || IsIntegerConv(c) ||
         (IsFloatConv(c) && dialect == Dialect::Msvcrt);
}

}  // namespace

void Format(Sink &out, const WChar *format, ArgReader &args, Dialect dialect) {
  const WChar *p = format;
  while (p && *p && !out.cut) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.Put(*p++);
      continue;
    }
    Directive s;
    ParseDirective(p, s, dialect);
    ReadStars(s, args);
    // An invalid conversion leaves p on its character, which is then copied
    // as text (or, being a '%', starts the next conversion).
    if (Convert(out, s, args, dialect)) ++p;
  }
}

bool HasCountConversion(const WChar *format, Dialect dialect) {
  for (const PrintfDirective &d : ListDirectives(format, dialect))
    if (d.converts && d.reads[d.readCount - 1].use == ArgumentUse::kCountPointer) return true;
  return false;
}

}  // namespace kelm::platform::printf_engine

namespace kelm::platform::printf_engine {
namespace {

// What a valid conversion reads, by the choices that Convert and its Put
// functions make.
ArgumentRead ValueRead(const Directive &s) {
  switch (s.conv) {
    case u's':
    case u'S':
      return {IsNarrowText(s) ? ArgumentUse::kNarrowText : ArgumentUse::kWideText, false};
    case u'c':
    case u'C':
      return {ArgumentUse::kCharacter, false};
    case u'p':
      return {ArgumentUse::kPointerSized, false};
    case u'n':
      return {ArgumentUse::kCountPointer, false};
    default:
      break;
  }
  if (IsFloatConv(s.conv)) return {ArgumentUse::kDouble, true};
  if (s.ptrSize) return {ArgumentUse::kPointerSized, IntegerBits(s) == 64};
  if (IntegerBits(s) == 64) return {ArgumentUse::kInteger64, true};
  return {ArgumentUse::kInteger32, false};
}

}  // namespace

std::vector<PrintfDirective> ListDirectives(const WChar *format, Dialect dialect) {
  std::vector<PrintfDirective> list;
  const WChar *p = format;
  while (p && *p) {
    if (*p++ != u'%') continue;
    if (*p == u'%') {
      ++p;
      continue;
    }
    PrintfDirective d;
    d.start = static_cast<size_t>(p - 1 - format);
    Directive s;
    ParseDirective(p, s, dialect);
    if (s.widthStar) d.reads[d.readCount++] = {ArgumentUse::kInteger32, false};
    if (s.precStar) d.reads[d.readCount++] = {ArgumentUse::kInteger32, false};
    d.converts = IsConversion(s.conv, dialect);
    if (d.converts) {
      d.reads[d.readCount++] = ValueRead(s);
      ++p;
    }
    d.length = static_cast<size_t>(p - format) - d.start;
    list.push_back(d);
  }
  return list;
}

}  // namespace kelm::platform::printf_engine

namespace kelm::platform {

using printf_engine::ArgReader;
using printf_engine::Dialect;
using printf_engine::Sink;

int OwnFormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args) {
  if (!out || capacity == 0) return -1;
  va_list copy;
  va_copy(copy, args);
  Sink sink{out, capacity};
  ArgReader reader;
  reader.list = &copy;
  printf_engine::Format(sink, format, reader, Dialect::Msvcrt);
  va_end(copy);
  sink.Terminate();
  return sink.cut ? -1 : static_cast<int>(sink.len);
}

bool PrintfWritesCount(const WChar *format) {
  return printf_engine::HasCountConversion(format, Dialect::Msvcrt);
}

}  // namespace kelm::platform
