// Shared text helpers: bounded UTF-16 copy, concatenation and formatting into
// fixed buffers, decimal parsing, search, ASCII case folding and UTF-8/UTF-16
// conversion. Every subsystem uses these instead of its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelm {

// Internal text is UTF-16 on every platform.
using WChar = char16_t;

// Output into a fixed buffer that keeps at most capacity - 1 characters, so
// that a terminator always fits; `cut` tells that something was lost.
struct BoundedWriter {
  WChar *buf;
  size_t capacity;
  size_t len = 0;
  bool cut = false;

  void Put(WChar ch) {
    if (len + 1 < capacity)
      buf[len++] = ch;
    else
      cut = true;
  }
  // Put of each of count characters, in one copy.
  void PutRun(const WChar *text, size_t count) {
    const size_t room = len + 1 < capacity ? capacity - len - 1 : 0;
    const size_t n = count < room ? count : room;
    if (n) std::memcpy(buf + len, text, n * sizeof(WChar));
    len += n;
    if (n < count) cut = true;
  }
  // Put of each character of a zero-terminated text, in one pass.
  void PutUntilZero(const WChar *text) {
    for (; *text; ++text) {
      if (len + 1 >= capacity) {
        cut = true;
        return;
      }
      buf[len++] = *text;
    }
  }
  void Terminate() {
    if (capacity) buf[len < capacity ? len : capacity - 1] = 0;
  }
};

// Length up to the terminator; 0 for a null pointer.
size_t WLength(const WChar *text);

// wcsncpy-style copy into a field of `capacity` characters: at most capacity
// characters are copied, the rest of the field is cleared, and the last
// character is forced to zero, so a longer text is cut to capacity - 1.
void WCopyField(WChar *field, size_t capacity, const WChar *text);

// Copies text into buf (capacity characters, terminator included); a longer
// text is cut. Returns the characters written. Nothing happens for capacity 0.
size_t WCopy(WChar *buf, size_t capacity, const WChar *text);
size_t WCopyN(WChar *buf, size_t capacity, const WChar *text, size_t count);

// Appends text to the zero-terminated content of buf; cut at capacity - 1.
// Returns false when it was cut.
bool WAppend(WChar *buf, size_t capacity, const WChar *text);

// Bounded formatting of "%s" (a UTF-16 string), "%d" and "%i" (int32),
// "%u" (uint32), "%lld" (int64), "%llu" (uint64), "%X"/"%x" (uint32) with an
// optional '0' flag and width, and "%%". Writes at most capacity - 1
// characters and a terminator; returns the length written, or -1 when the
// text did not fit (the buffer then holds the cut text). Nothing is written
// for capacity 0.
int WFormat(WChar *buf, size_t capacity, const WChar *format, ...);
int WFormatV(WChar *buf, size_t capacity, const WChar *format, va_list args);

// Decimal text to a 32-bit integer: leading blanks, an optional sign, digits up
// to the first other character; no digits give 0. Overflow wraps.
int32_t ParseDecimal(const WChar *text);
int32_t ParseDecimal(const char *text);
// The same reading; false when the number does not fit in 32 bits (the value
// is then the wrapped one).
bool ParseDecimalInRange(const WChar *text, int32_t *value);
// The whole text as a 64-bit integer in its plain form (an optional '-',
// then digits without leading zeros, "0" alone): what the engine gives for a
// stored integer. False for anything else, and for a number beyond 64 bits.
bool ParsePlainInteger64(std::u16string_view text, int64_t *value);

// Plain substring and character search; null when absent.
const WChar *WFind(const WChar *haystack, const WChar *needle);
const WChar *WFindChar(const WChar *text, WChar ch);
const WChar *WFindLastChar(const WChar *text, WChar ch);
bool WStartsWith(const WChar *text, const WChar *prefix);
bool WEquals(const WChar *a, const WChar *b);

// Comparison that folds only A-Z onto a-z; every other character compares by
// its code. Works on UTF-16 and on 8-bit text.
bool EqualsNoCaseAscii(const WChar *a, const WChar *b);
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
WChar FoldAscii(WChar ch);

// UTF-8 <-> UTF-16. Malformed bytes and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// The same conversion into out, which has room for text.size() + 1 units (no
// UTF-8 byte makes more than one UTF-16 unit): the units and a terminator.
// Returns the units written, the terminator not counted.
size_t Utf8ToUtf16Into(std::string_view text, WChar *out);
std::string Utf16ToUtf8(std::u16string_view text);
// The same conversion appended to out.
void AppendUtf8(std::string &out, std::u16string_view text);
// The same conversion into out, which has room for 3 * text.size() bytes (no
// UTF-16 unit makes more than three): the bytes, without a terminator.
// Returns the bytes written.
size_t Utf16ToUtf8Into(std::u16string_view text, char *out);
// One UTF-8 sequence at text[i] (i < text.size()), i advanced past it. A
// byte that does not begin a well-formed sequence yields U+FFFD and is
// consumed alone, as in the conversions above.
char32_t DecodeUtf8(std::string_view text, size_t &i);

}  // namespace kelm
