#include "common/text.h"

#include <cstring>

namespace kelm {

size_t WLength(const WChar *text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

void WCopyField(WChar *field, size_t capacity, const WChar *text) {
  if (!field || capacity == 0) return;
  size_t i = 0;
  if (text)
    for (; i < capacity && text[i]; ++i) field[i] = text[i];
  // Clearing the whole tail leaves nothing of an earlier, longer value in the field; a null text
  // clears all of it.
  for (; i < capacity; ++i) field[i] = 0;
  // A text that filled the field gives up its last character here: with capacity 4, "abcde" is
  // first stored as "abcd" and ends as "abc".
  field[capacity - 1] = 0;
}

size_t WCopyN(WChar *buf, size_t capacity, const WChar *text, size_t count) {
  if (!buf || capacity == 0) return 0;
  size_t i = 0;
  // The count is tested before text[i] is read, so a piece cut from a longer text needs no
  // terminator of its own. The i + 1 keeps one place free for the zero.
  if (text)
    for (; i < count && i + 1 < capacity && text[i]; ++i) buf[i] = text[i];
  buf[i] = 0;
  return i;
}

size_t WCopy(WChar *buf, size_t capacity, const WChar *text) {
  return WCopyN(buf, capacity, text, SIZE_MAX);
}

bool WAppend(WChar *buf, size_t capacity, const WChar *text) {
  if (!buf || capacity == 0) return false;
  size_t used = 0;
  while (used < capacity && buf[used]) ++used;
  if (used >= capacity) {  // not terminated: terminate and report the cut
    buf[capacity - 1] = 0;
    return false;
  }
  size_t add = WLength(text);
  // At least one place is left here, enough for the terminator. With capacity 6, "abc" in buf and
  // "defg" to add, the room is 3: "de" is copied, 2 differs from 4, and the result is false.
  size_t copied = WCopyN(buf + used, capacity - used, text, add);
  return copied == add;
}

namespace {

// Renders an unsigned value into digits (reversed into tmp); returns count.
size_t RenderDigits(char *tmp, uint64_t value, unsigned base, bool upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t n = 0;
  do {
    tmp[n++] = digits[value % base];
    value /= base;
  } while (value);
  return n;
}

void PutNumber(BoundedWriter &out, uint64_t magnitude, bool negative, unsigned base, bool upper,
               bool zeroPad, size_t width) {
  char tmp[24];
  size_t n = RenderDigits(tmp, magnitude, base, upper);
  size_t total = n + (negative ? 1 : 0);
  if (negative && zeroPad) out.Put(u'-');
  for (; total < width; ++total) out.Put(zeroPad ? u'0' : u' ');
  if (negative && !zeroPad) out.Put(u'-');
  while (n) out.Put(static_cast<WChar>(tmp[--n]));
}

void PutSigned(BoundedWriter &out, int64_t v, bool zeroPad, size_t width) {
  const uint64_t mag = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  PutNumber(out, mag, v < 0, 10, false, zeroPad, width);
}

}  // namespace

int WFormatV(WChar *buf, size_t capacity, const WChar *format, va_list args) {
  if (!buf || capacity == 0) return -1;
  BoundedWriter out{buf, capacity};
  for (const WChar *p = format; p && *p; ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    ++p;
    bool zeroPad = false;
    size_t width = 0;
    if (*p == u'0') {
      zeroPad = true;
      ++p;
    }
    while (*p >= u'0' && *p <= u'9') width = width * 10 + static_cast<size_t>(*p++ - u'0');
    if (p[0] == u'l' && p[1] == u'l' && (p[2] == u'd' || p[2] == u'u')) {
      p += 2;
      if (*p == u'd')
        PutSigned(out, va_arg(args, int64_t), zeroPad, width);
      else
        PutNumber(out, va_arg(args, uint64_t), false, 10, false, zeroPad, width);
      continue;
    }
    switch (*p) {
      case u's': {
        const WChar *s = va_arg(args, const WChar *);
        size_t len = WLength(s);
        for (size_t i = len; i < width; ++i) out.Put(u' ');
        for (size_t i = 0; i < len; ++i) out.Put(s[i]);
        break;
      }
      case u'd':
      case u'i':
        PutSigned(out, va_arg(args, int32_t), zeroPad, width);
        break;
      case u'u':
        PutNumber(out, va_arg(args, uint32_t), false, 10, false, zeroPad, width);
        break;
      case u'x':
      case u'X':
        PutNumber(out, va_arg(args, uint32_t), false, 16, *p == u'X', zeroPad, width);
        break;
      case u'%':
        out.Put(u'%');
        break;
      case 0:
        --p;  // a lone '%' at the end is kept as it is
        out.Put(u'%');
        break;
      default:
        out.Put(u'%');
        out.Put(*p);
        break;
    }
  }
  out.Terminate();
  return out.cut ? -1 : static_cast<int>(out.len);
}

int WFormat(WChar *buf, size_t capacity, const WChar *format, ...) {
  va_list args;
  va_start(args, format);
  int r = WFormatV(buf, capacity, format, args);
  va_end(args);
  return r;
}

namespace {
bool IsBlank(uint32_t ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Reads the number's digits; `fits` tells whether the exact value lies in
// the 32-bit range (the result wraps otherwise).
template <class Ch>
int32_t ParseDecimalT(const Ch *text, bool *fits) {
  *fits = true;
  if (!text) return 0;
  const Ch *p = text;
  while (IsBlank(static_cast<uint32_t>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t value = 0;
  uint64_t exact = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
    // The exact value stops growing once it exceeds 0x80000000, which is out of range for either
    // sign, so a long run of digits cannot overflow 64 bits. Meanwhile value keeps wrapping:
    // "4294967297" gives 1 and does not fit.
    if (exact <= 0x80000000u) exact = exact * 10u + static_cast<uint64_t>(*p - '0');
  }
  *fits = exact <= (negative ? 0x80000000u : 0x7FFFFFFFu);
  // For "-2147483648" the unsigned negation maps 0x80000000 to itself, which is INT32_MIN and
  // still fits.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}
}  // namespace

int32_t ParseDecimal(const WChar *text) {
  bool fits;
  return ParseDecimalT(text, &fits);
}
int32_t ParseDecimal(const char *text) {
  bool fits;
  return ParseDecimalT(text, &fits);
}
bool ParseDecimalInRange(const WChar *text, int32_t *value) {
  bool fits;
  *value = ParseDecimalT(text, &fits);
  return fits;
}

const WChar *WFind(const WChar *haystack, const WChar *needle) {
  if (!haystack || !needle) return nullptr;
  if (!*needle) return haystack;
  for (const WChar *h = haystack; *h; ++h) {
    // A nonzero needle[i] cannot equal the haystack's terminator, so the comparison stops there
    // and reads nothing behind it.
    size_t i = 0;
    while (needle[i] && h[i] == needle[i]) ++i;
    if (!needle[i]) return h;
  }
  return nullptr;
}

const WChar *WFindChar(const WChar *text, WChar ch) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == ch) return text;
  return nullptr;
}

const WChar *WFindLastChar(const WChar *text, WChar ch) {
  const WChar *last = nullptr;
  // The loop ends before the terminator, so a search for the zero character finds nothing.
  for (const WChar *p = text; p && *p; ++p)
    if (*p == ch) last = p;
  return last;
}

bool WStartsWith(const WChar *text, const WChar *prefix) {
  if (!text || !prefix) return false;
  // A text shorter than the prefix differs at its terminator, which ends the walk in time.
  for (; *prefix; ++prefix, ++text)
    if (*text != *prefix) return false;
  return true;
}

bool WEquals(const WChar *a, const WChar *b) {
  if (!a || !b) return a == b;
  for (; *a && *a == *b; ++a, ++b) {
  }
  // The loop stops at the first difference or at the common end; the characters match here just in
  // the second case.
  return *a == *b;
}

WChar FoldAscii(WChar ch) { return (ch >= u'A' && ch <= u'Z') ? static_cast<WChar>(ch + 32) : ch; }

bool EqualsNoCaseAscii(const WChar *a, const WChar *b) {
  if (!a || !b) return a == b;
  return EqualsNoCaseAscii(std::u16string_view(a), std::u16string_view(b));
}

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Writes cp at out; returns the end of what it wrote.
WChar *PutUtf16(WChar *out, char32_t cp) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

}  // namespace

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input yields
// U+FFFD and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t &i) {
  unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t need;
  char32_t cp, min;
  // C0 and C1 are left out because they could start just overlong forms of ASCII, and leads above
  // F4 would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The last continuation byte is at i + need and must lie inside the text; a sequence cut off by
  // the end is malformed.
  if (i + need >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skipping just the lead byte lets the byte that broke the sequence be decoded afresh: E2 41
      // 42 gives U+FFFD, 'A', 'B'.
      ++i;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects what the lead byte alone cannot: overlong forms (E0 80 80 gives 0, below 0x800),
  // values past the Unicode limit (F4 90 80 80) and encoded surrogates (ED A0 80).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += need + 1;
  return cp;
}

namespace {

// Writes a code point as UTF-8; returns the bytes written (1 to 4).
size_t PutUtf8(char *out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  // U+1F600 becomes F0 9F 98 80.
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  out.resize(Utf8ToUtf16Into(text, &out[0]));  // the terminator goes into the string's own
  return out;
}

size_t Utf8ToUtf16Into(std::string_view text, WChar *out) {
  // ASCII, the common case, unit for byte without the decoder.
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) break;
    out[i] = byte;
  }
  WChar *end = out + i;
  while (i < text.size()) end = PutUtf16(end, DecodeUtf8(text, i));
  *end = 0;
  return static_cast<size_t>(end - out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

// Written in place into room for the longest result (3 bytes a unit), then
// cut to what was written.
void AppendUtf8(std::string &out, std::u16string_view text) {
  const size_t start = out.size();
  out.resize(start + text.size() * 3);
  out.resize(start + Utf16ToUtf8Into(text, &out[0] + start));
}

size_t Utf16ToUtf8Into(std::u16string_view text, char *out) {
  char *at = out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp < 0x80) {
      *at++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    at += PutUtf8(at, cp);
  }
  return static_cast<size_t>(at - out);
}

bool ParsePlainInteger64(std::u16string_view text, int64_t *value) {
  const bool negative = !text.empty() && text[0] == u'-';
  const std::u16string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 19 || (digits[0] == u'0' && (digits.size() > 1 || negative)))
    return false;
  uint64_t magnitude = 0;
  for (WChar c : digits) {
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - u'0');
  }
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace kelm
