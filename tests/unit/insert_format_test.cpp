// Our own insert formatters against the platform's: under Wine the platform
// layer calls the real FormatMessageW and msvcrt's _vsnwprintf, natively it
// forwards to our own. One table of cases holds the expected text, which is
// what Wine's real functions give.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/emulated/format_message.h"
#include "platform/emulated/plain_inserts.h"
#include "platform/emulated/vsnwprintf.h"
#include "platform/insert_format.h"
#include "write/placeholders.h"

namespace kelm {
namespace {

// Capacity for Message, Printf, Template and the count test. An expected text there may have at
// most 255 characters, since the terminator takes the last place; cases about the bound itself
// pass their own capacity.
constexpr size_t kCapacity = 256;

// What one formatter call left behind, in a form that can be compared and printed. An expected
// value written with two items, as in {-1, u"abcd"}, also demands a terminator, because the third
// member defaults to true.
struct Outcome {
  // The formatter's own return value: a length, 0 for a failed message, or a negative number for a
  // printf that was cut.
  long result;
  std::u16string text;
  bool terminated = true;
};

// All three members count, so a right text with a wrong return value or a missing terminator still
// fails. The tests also use this to recognise kDeclined.
bool operator==(const Outcome &a, const Outcome &b) {
  return a.result == b.result && a.text == b.text && a.terminated == b.terminated;
}

void PrintTo(const Outcome &o, std::ostream *os) {
  *os << o.result << " \"";
  for (char16_t c : o.text) {
    if (c >= 0x20 && c < 0x7F) {
      *os << static_cast<char>(c);
    } else {
      // Seven bytes are needed: the backslash, the u, four hex digits for a 16-bit character, and
      // the terminator.
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      *os << hex;
    }
  }
  *os << "\"" << (o.terminated ? "" : " (not terminated)");
}

// A failed FormatMessage has no text; a printf that was cut keeps its prefix.
Outcome MessageResult(size_t n, const std::vector<WChar> &buf) {
  // The buffer is not looked at for a zero result, so a message that failed and one that came out
  // empty give the same outcome.
  if (n == 0) return {0, u""};
  // The text is taken by length and not up to the first zero, because %1!c! with the argument 0
  // puts a zero inside the text. Reading buf[n] stays in bounds even for n equal to the capacity,
  // thanks to the runners' extra element.
  return {static_cast<long>(n), std::u16string(buf.data(), n), buf[n] == 0};
}

// A negative result carries no length, so the length is then taken from the buffer's contents. For
// capacity 5 and "abcde" the result is -1 and the kept prefix is "abcd", of length 4.
Outcome PrintfResult(int n, const std::vector<WChar> &buf, size_t capacity) {
  const size_t len = n >= 0 ? static_cast<size_t>(n) : WLength(buf.data());
  // With no capacity there is no room for a terminator, so none is asked for. Otherwise it must
  // lie inside the capacity; the extra element that the runners add does not count.
  const bool terminated = capacity == 0 || (len < capacity && buf[len] == 0);
  // A length that reaches the capacity gives an empty text, so such an outcome cannot pass for a
  // proper one.
  return {n, std::u16string(buf.data(), len < capacity ? len : 0), terminated};
}

// The four formatters, each as a variadic function so that the table can hand
// the same arguments to all of them.
using Runner = Outcome (*)(size_t capacity, const char16_t *format, ...);

// The buffer is one element longer than the capacity told to the formatter and is filled with '#',
// so a terminator that was not written shows up as a '#' after the text. The message formatters
// take the argument list by address, the printf ones by value.
Outcome OwnMessage(size_t capacity, const char16_t *source, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, source);
  const size_t n = platform::OwnFormatMessage(source, buf.data(), capacity, &args);
  va_end(args);
  return MessageResult(n, buf);
}

// The same call through the platform layer's entry, the one that StoredParams in the argument
// tests uses too.
Outcome PlatformMessage(size_t capacity, const char16_t *source, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, source);
  const size_t n = platform::FormatMessageFromString(source, buf.data(), capacity, &args);
  va_end(args);
  return MessageResult(n, buf);
}

// Calls the system formatter's entry directly, without the quick way for plain lists. The template
// test takes its result as the reference for the other two.
Outcome SystemMessage(size_t capacity, const char16_t *source, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, source);
  const size_t n = platform::SystemFormatMessage(source, buf.data(), capacity, &args);
  va_end(args);
  return MessageResult(n, buf);
}

// What the quick formatter of plain lists gives; kDeclined where it leaves
// the source to the platform's formatter.
const Outcome kDeclined{-99, u"(declined)"};

// The length comes back through a pointer and the return value only says whether the list was
// taken, so a list that was taken but failed (length 0) stays distinct from one that was declined.
Outcome PlainMessage(size_t capacity, const char16_t *source, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, source);
  size_t n = 0;
  const bool plain = platform::FormatPlainInserts(source, buf.data(), capacity, &args, &n);
  va_end(args);
  // The outcome of a refusal has the result -99, which no length can equal, so it cannot be
  // mistaken for formatted text.
  if (!plain) return kDeclined;
  return MessageResult(n, buf);
}

// The count is signed here: a text that does not fit gives a negative result with a prefix in the
// buffer, where a message gives 0.
Outcome OwnPrintf(size_t capacity, const char16_t *format, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, format);
  const int n = platform::OwnFormatPrintf(buf.data(), capacity, format, args);
  va_end(args);
  return PrintfResult(n, buf, capacity);
}

// Must stay the twin of OwnPrintf in buffer size and filling, or the comparison of the two would
// show differences that the formatters do not have.
Outcome PlatformPrintf(size_t capacity, const char16_t *format, ...) {
  std::vector<WChar> buf(capacity + 1, u'#');
  va_list args;
  va_start(args, format);
  const int n = platform::FormatPrintf(buf.data(), capacity, format, args);
  va_end(args);
  return PrintfResult(n, buf, capacity);
}

// Selects the runners for a case. The two families read the same format by different rules: "%2|"
// takes the second argument in a message and prints only the bar in a printf.
enum class Kind { Message, Printf };

// One row of the table with its arguments hidden inside run, so that rows with different argument
// types fit into one vector.
struct Case {
  Kind kind;
  std::u16string format;
  Outcome expected;
  // Calls the given runner with the stored arguments. Each call builds a new argument list, which
  // is needed because a formatter uses up the list it reads.
  std::function<Outcome(Runner)> run;
};

// The arguments are taken by value, so string literals become pointers and char or char16_t values
// are widened to int when they pass through the ellipsis. An argument's type must match what the
// format reads: a 64-bit insert needs an LL literal, or the reads after it go wrong.
template <class... A>
Case MessageIn(size_t capacity, const char16_t *source, Outcome expected, A... args) {
  // The closure copies pointers and not the characters behind them, so strings given as arguments
  // must outlive the table. Literals do, and so does what Repeat returns.
  return {Kind::Message, source, std::move(expected), [=](Runner r) { return r(capacity, source, args...); }};
}
template <class... A>
Case Message(const char16_t *source, Outcome expected, A... args) {
  return MessageIn(kCapacity, source, std::move(expected), args...);
}
// Differs from MessageIn in the kind alone; the same rules hold for argument types and lifetimes.
template <class... A>
Case PrintfIn(size_t capacity, const char16_t *format, Outcome expected, A... args) {
  return {Kind::Printf, format, std::move(expected), [=](Runner r) { return r(capacity, format, args...); }};
}
template <class... A>
Case Printf(const char16_t *format, Outcome expected, A... args) {
  return PrintfIn(kCapacity, format, std::move(expected), args...);
}

// Where Windows itself differs between 32-bit and 64-bit pointers.
Outcome ByPointerSize(Outcome on32, Outcome on64) { return sizeof(void *) == 4 ? on32 : on64; }

// The expected result is the text's length, so a text with a zero inside must be built with an
// explicit length: std::u16string(u"\0|", 2) gives the result 2, where the bare literal would give
// an empty text.
Outcome Ok(const std::u16string &text) { return {static_cast<long>(text.size()), text}; }
// Equals what MessageResult makes of a zero return, whatever the formatter left in the buffer.
const Outcome kFailed{0, u""};

void *Ptr(uintptr_t v) { return reinterpret_cast<void *>(v); }
// Null pointers with a type, so that they travel through the ellipsis at full pointer width. A
// plain 0 would be passed as an int, which is narrower than a pointer on 64-bit platforms.
const char16_t *const kNullWide = nullptr;
const char *const kNullNarrow = nullptr;

// Makes a long string whose c_str() can be given to a case. The static list keeps it until the
// program ends, and a list does not move its elements when it grows, so references handed out
// earlier stay valid. Each call adds another string.
const std::u16string &Repeat(size_t n, char16_t c) {
  static std::list<std::u16string> kept;  // stable storage for the arguments
  kept.emplace_back(n, c);
  return kept.back();
}

// Rows for the message formatters. Both this file's table tests build their own copy, and the
// arguments follow the expected text in the order of their numbers, including those that the list
// skips.
std::vector<Case> MessageCases() {
  // The two sides of the bound for capacity 256: 255 characters and the terminator fit exactly,
  // while 256 characters fail as a whole and leave no prefix.
  const std::u16string &b255 = Repeat(255, u'b'), &b256 = Repeat(256, u'b');
  // The same bound at capacity 32768: 32766 characters and the "|" make 32767, which fits with the
  // terminator; one character more fails.
  const std::u16string &c32766 = Repeat(32766, u'c'), &c32767 = Repeat(32767, u'c');
  // A '*' shifts later numbers: "%1!*d!|%2!d!" with 10, 11, 12 uses 10 as width, prints 11, and %2
  // prints 12. A skipped number is read as wide as the insert that skips it:
  // "%1!d!|%3!I64x!|%4!d!" with 10 to 15 reads, on 32 bits, 11 and 12 for %2, 13 and 14 for %3
  // (e0000000d), then 15. "%100" is %10 and a "0". Between the "!" marks, 30 characters starting
  // with s pass and 31 fail; with a width in front, 29 pass and 30 fail.
  return {
      // The shapes of placeholder lists.
      Message(u"%1|", Ok(u"A|"), u"A"),
      Message(u"%1|%2|", Ok(u"C:\\x.exe|7|"), u"C:\\x.exe", u"7"),
      Message(u"%1|empty|%3|", Ok(u"A|empty|C|"), u"A", u"B", u"C"),
      Message(u"%1|empty|empty|%4!d!|", Ok(u"A|empty|empty|13|"), u"A", 11, 12, 13),
      Message(u"%1!s!|%2!s!|%3!d!|", Ok(u"a|b|-7|"), u"a", u"b", -7),
      Message(u"%1|%|", Ok(u"A||"), u"A"),
      Message(u"%|", Ok(u"|")),
      Message(u"%10|", Ok(u"ten|"), u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"),
      Message(u"%100|", Ok(u"ten0|"), u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"),
      Message(u"%1%2|", Ok(u"AB|"), u"A", u"B"),
      Message(u"%1!s value %2!|%2!d!|", Ok(u"A value |7|"), u"A", 7),
      Message(u"%1!-10s!|%2!5d!|%3!x!|%4!X!|%5!u!|%6!o!|", Ok(u"ab        |   42|ff|FF|4294967295|10|"),
              u"ab", 42, 255, 255, -1, 8),
      Message(u"%1!S!|%2!c!|%3!C!|%4!hs!|%5!ls!|%6!ws!|", Ok(u"narrow|W|n|h|l|w|"), "narrow", u'W', 'n', "h", u"l",
              u"w"),
      Message(u"%1!s!|%2!S!|", Ok(u"(null)|(null)|"), kNullWide, kNullNarrow),
      Message(u"%1!5.2s!|%2!-5.1S!|%3!010s!|", Ok(u"   ab|x    |00000000cd|"), u"abc", "xyz", u"cd"),
      Message(u"%1!c!|%2!C!|%3!5c!|%4!hc!|", Ok(u"A|B|    z|\u00e9|"), 0x10041, 0x142, u'z', 0x1E9),
      Message(u"%1!c!|", Ok(std::u16string(u"\0|", 2)), 0),
      Message(u"%1!S!|", Ok(u"\u20ac\u00e9\u0178\u0081|"), "\x80\xe9\x9f\x81"),
      Message(u"%1!#010x!|%2!-+6d!|%3! 5d!|%4!#o!|%5!#5o!|", Ok(u"0x000000ff|+7    |    8|010|   01|"), 255, 7, 8,
              8, 1),
      Message(u"%1!.0d!|%2!#.0x!|%3!+.0d!|%4!#o!|%5!#X!|", Ok(u"||+|0|0XAB|"), 0, 0, 0, 0, 0xAB),
      Message(u"%1!hd!|%2!hu!|%3!hx!|%4!hhd!|", Ok(u"-32768|32768|8000|511|"), 0x18000, 0x18000, 0x18000, 0x1FF),
      Message(u"%1!.40d!|", Ok(u"0000000000000000000000000000000000000001|"), 1),
      Message(u"%1!p!|%2!#p!|", ByPointerSize(Ok(u"000000AB|0X000000CD|"), Ok(u"00000000000000AB|0X00000000000000CD|")),
              Ptr(0xAB), Ptr(0xCD)),
      // Format text beyond one conversion goes to printf as it stands.
      Message(u"%1!s!x!|", Ok(u"Ax!|"), u"A"),
      Message(u"%1!%%s!|", Ok(u"%A|"), u"A"),
      Message(u"%1!d %d!|%2!d!|", Ok(u"3 0|4|"), 3, 4),
      Message(u"%1!I64d %d!|", Ok(u"3 0|"), 3LL),
      Message(u"%1!!|%2!5!|%3!-!|", Ok(u"|||"), 1, 2, 3),
      Message(u"%1!q!|%2!|!|%3!d|%4!d!|", Ok(u"q|||3|d!|"), 1, 2, 3, 4),
      Message(u"%1!e!|%2!I!x|%3!Iq!|%4!Nd!|%5!Ix!|%6!Fd!|", Ok(u"e|Ix|q|Nd|5|6|"), 1, 2, 3, 4, 5, 6),
      Message(u"%1!5\u00e9s!|", Ok(u"\u00e9s|"), u"x"),
      // Width and precision from the list: the numbers after them shift.
      Message(u"%1!*d!|%2!d!|%3!d!|", Ok(u"        11|12|13|"), 10, 11, 12, 13),
      Message(u"%1!*d!|%1!d!|%2!d!|", Ok(u"        11|11|12|"), 10, 11, 12, 13),
      Message(u"%1!*.*d!|%1!d!|%2!d!|%3!d!|", Ok(u"00000000012|10|12|13|"), 10, 11, 12, 13),
      Message(u"%1!d!|%2!*d!|%2!d!|%3!d!|", Ok(u"10|         12|12|13|"), 10, 11, 12, 13),
      Message(u"%1!d!|%2!*.*d!|%2!d!|%4!d!|", Ok(u"10|000000000013|11|14|"), 10, 11, 12, 13, 14),
      Message(u"%2!*d!|%1!d!|", Ok(u"    6|4|"), 4, 5, 6),
      Message(u"%1!.*s!|%2|", Ok(u"ab|q|"), 2, u"abc", u"q"),
      Message(u"%1!-*s!|%2|", Ok(u"ab  |q|"), -4, u"ab", u"q"),
      Message(u"%1!*!|%2!d!|", Ok(u"|5|"), 3, 4, 5),
      Message(u"%1!#*x!|%2!d!|", Ok(u"  0x2a|5|"), 6, 42, 5),
      // 64-bit inserts: an I64 format reads 64 bits, other formats one slot.
      Message(u"%1!I64x!|%2!d!|", Ok(u"123456789a|7|"), 0x123456789ALL, 7),
      Message(u"%1!I64d!|%1!I64d!|%2!I64d!|", Ok(u"7|7|-2|"), 7LL, -2LL),
      Message(u"%1!d!|%2!*I64d!|%3!d!|", Ok(u"1|    7|9|"), 1, 5, 7LL, 9),
      Message(u"%1!d!|%3!I64x!|%4!d!|", ByPointerSize(Ok(u"10|e0000000d|15|"), Ok(u"10|c|13|")), intptr_t{10},
              intptr_t{11}, intptr_t{12}, intptr_t{13}, intptr_t{14}, intptr_t{15}),
      Message(u"%1!lld!|%2!d!|", ByPointerSize(Ok(u"4|5|"), Ok(u"21474836484|7|")), 0x500000004LL, 7),
      // Escapes.
      Message(u"%%|%.|%!|% |%b|%,|", Ok(u"%|.|!| |b|,|")),
      Message(u"%n%r%t|", Ok(u"\r\n\r\t|")),
      Message(u"ab%0cd%1", Ok(u"ab"), u"x"),
      // Failures.
      Message(u"%1|%", kFailed, u"A"),
      Message(u"%1!s|", kFailed, u"A"),
      Message(u"%1!d", kFailed, 3),
      Message(u"%1!***d!|", kFailed, 1, 2, 3, 4),
      Message(u"%1!s23456789012345678901234567890!|", Ok(u"a23456789012345678901234567890|"), u"a"),
      Message(u"%1!s234567890123456789012345678901!|", kFailed, u"a"),
      Message(u"%1!1234567890123456789012345678s!|", Ok(u"a|"), u"a"),
      Message(u"%1!12345678901234567890123456789s!|", kFailed, u"a"),
      Message(u"%1!!", kFailed, 3),
      MessageIn(256, u"%1", Ok(b255), b255.c_str()),
      MessageIn(256, u"%1", kFailed, b256.c_str()),
      MessageIn(256, u"%1!s!", kFailed, b256.c_str()),
      MessageIn(256, u"%1!300s!", kFailed, u"b"),
      MessageIn(32768, u"%1|", Ok(c32766 + u"|"), c32766.c_str()),
      MessageIn(32768, u"%1|", kFailed, c32767.c_str()),
      MessageIn(32768, u"%1|%2|", kFailed, c32766.c_str(), c32766.c_str()),
      MessageIn(1, u"", kFailed),
  };
}

// Rows for the printf formatters. Arguments are taken strictly in order, so a directive that
// converts nothing must not use one up.
std::vector<Case> PrintfCases() {
  // Fills capacity 32768 exactly with its terminator. With a "|" after it the result is -1, and
  // the kept prefix is these 32767 characters.
  const std::u16string &c32767 = Repeat(32767, u'c');
  // "%s|%2|%s|" with a and b gives "a||b|": "%2|" leaves b for the second %s. A negative '*' width
  // means left alignment (-4 and 7 give "7   ") and a negative '*' precision means none (-1 prints
  // all of "abc"). hh cuts to 16 bits and not to 8, so 0x1FF prints as 511. At the bound, "ab%sgh"
  // with "cdef" and capacity 5 stops inside the argument and keeps "abcd".
  return {
      Printf(u"%s|%ls|%S|%hs|%ws|", Ok(u"w|w2|n|n2|w3|"), u"w", u"w2", "n", "n2", u"w3"),
      Printf(u"%c|%C|%hc|%lc|%wc|", Ok(u"W|n|h|L|X|"), u'W', 'n', 'h', u'L', u'X'),
      Printf(u"%c|%c|%lc|%C|%hc|", Ok(u"A|\u263a|\u263a|A|:|"), 0x10041, 0x263A, 0x263A, 0x141, 0x263A),
      Printf(u"%S|%C|", Ok(u"\u00e9\u0080|\u00e9|"), "\xe9\x80", 0xE9),
      Printf(u"%s|%S|", Ok(u"(null)|(null)|"), kNullWide, kNullNarrow),
      Printf(u"%c|", Ok(std::u16string(u"\0|", 2)), 0),
      Printf(u"%d|%i|%u|%x|%X|%o|", Ok(u"-1|2|3|ff|FF|10|"), -1, 2, 3u, 255, 255, 8),
      Printf(u"%d|%d|%u|", Ok(u"-2147483648|0|4294967295|"), INT_MIN, 0, UINT_MAX),
      Printf(u"%hd|%hu|%ld|%lld|%I64d|%I32d|%I64x|", Ok(u"1|1|-2|-3|4294967296|7|fedcba9876543210|"), 65537, 65537,
             -2, -3LL, 0x100000000LL, 7, 0xFEDCBA9876543210ULL),
      Printf(u"%hx|%hX|%ho|%hi|%hu|", Ok(u"2345|FFFF|177777|-32768|32768|"), 0x12345, 0xFFFFF, 0x1FFFF, 0x18000,
             0x18000),
      Printf(u"%hhd|%hhhd|%lhd|%hld|%llhd|", Ok(u"511|-1|-1|131071|131071|"), 0x1FF, 0x1FFFF, 0x1FFFF, 0x1FFFF,
             0x1FFFFLL),
      Printf(u"%I64u|%I64o|%I64X|%lli|%llu|%llx|%jd|",
             Ok(u"18446744073709551615|10|FF|-9|18446744073709551615|ff|5|"), -1LL, 8LL, 255LL, -9LL, -1LL, 255LL,
             5LL),
      Printf(u"%I64d|", Ok(u"-9223372036854775808|"), LLONG_MIN),
      Printf(u"%Id|%Ix|%zx|%tu|", Ok(u"9|a|3|4|"), intptr_t{9}, intptr_t{10}, size_t{3}, ptrdiff_t{4}),
      Printf(u"%-5d|%+d|% d|%#x|%#o|%05d|%-05d|%+ d|%#X|%#5x|", Ok(u"1    |+2| 3|0xff|010|-0004|5    |+6|0|  0xa|"),
             1, 2, 3, 255, 8, -4, 5, 6, 0, 10),
      Printf(u"%-010d|%0-10d|%+-5d|%- 5d|", Ok(u"1         |2         |+3   | 4   |"), 1, 2, 3, 4),
      Printf(u"%08.3d|%-8.3d|%+.3d|% 08d|", Ok(u"00000005|006     |+007| 0000008|"), 5, 6, 7, 8),
      Printf(u"%#05x|%#05o|%#-5x|%#10.4x|%#-10o|", Ok(u"0x001|00001|0x1  |    0x00ff|010       |"), 1, 1, 1, 255,
             8),
      Printf(u"%+05d|% 05d|%+5d|% 5d|%+08d|%0+8d|", Ok(u"-0001| 0001|   +1|   -1|+0000005|+0000007|"), -1, 1, 1,
             -1, 5, 7),
      Printf(u"%#.0o|%#o|%.0o|%#.0x|%#x|%.d|%.0d|", Ok(u"|0|||0|||"), 0, 0, 0, 0, 0, 0, 0),
      Printf(u"%+.0d|% .0d|%+.0u|%#.0X|", Ok(u"+| |||"), 0, 0, 0, 0),
      Printf(u"%+u|% u|%+x|%#d|%#c|%+5s|% s|%#s|", Ok(u"1|2|3|4|c|    a|b|c|"), 1, 2, 3, 4, u'c', u"a", u"b",
             u"c"),
      Printf(u"%#I64x|%#I64o|%+I64d|%020I64d|%-20I64d|%.22I64d|",
             Ok(u"0xff|010|+5|-0000000000000000006|7                   |0000000000000000000008|"), 255LL, 8LL,
             5LL, -6LL, 7LL, 8LL),
      Printf(u"%10.5I64d|%-+10I64d|%#I64X|", Ok(u"    -00003|+4        |0XABC|"), -3LL, 4LL, 0xABCLL),
      Printf(u"%*d|%-*d|%.*d|%*.*s|%*d|", Ok(u"    1|2    |004|    ab|7   |"), 5, 1, 5, 2, 3, 4, 6, 2, u"abcdef", -4,
             7),
      Printf(u"%.*s|%*s|%-*.*s|%.*d|", Ok(u"abc|x|abc     |42|"), -1, u"abc", 0, u"x", -8, -2, u"abc", -5, 42),
      Printf(u"%.3s|%.0s|%5.1s|%.3S|%.3d|%.3x|%#.3o|", Ok(u"abc||    y|nnn|005|00a|010|"), u"abcdef", u"x", u"yz",
             "nnnnn", 5, 10, 8),
      Printf(u"%010s|%-010s|%010c|%05.1s|%5.2c|%.0c|", Ok(u"00000000ab|cd        |000000000e|0000a|    a||"), u"ab",
             u"cd", u'e', u"abc", u'a', u'b'),
      Printf(u"%hs|%.2hs|%5hs|%-5S|", Ok(u"narrow|na|    n|m    |"), "narrow", "narrow", "n", "m"),
      Printf(u"%ls|%ws|%lS|%wS|%hS|%hs|%hhs|", Ok(u"a|b|c|d|e|f|g|"), u"a", u"b", u"c", u"d", "e", "f", "g"),
      Printf(u"%I64s|%I64c|%lls|%I32s|%Ls|%LS|%Lc|%LC|", Ok(u"a|b|c|d|e|f|g|h|"), u"a", u'b', u"c", u"d", u"e", "f",
             u'g', 'h'),
      // (Wine's msvcrt overruns its heap for an integer precision above 22.)
      Printf(u"%.22d|%.22x|", Ok(std::u16string(21, u'0') + u"1|" + std::u16string(21, u'0') + u"f|"), 1, 15),
      Printf(u"%p|%P|%%|%5%|", ByPointerSize(Ok(u"000012AB|P|%||"), Ok(u"00000000000012AB|P|%||")), Ptr(0x12AB)),
      Printf(u"%#p|%12p|%-12p|%.2p|", ByPointerSize(Ok(u"0X00000001|    00000002|00000003    |00|"),
                                                    Ok(u"0X0000000000000001|0000000000000002|0000000000000003|00|")),
             Ptr(1), Ptr(2), Ptr(3), Ptr(4)),
      Printf(u"%e|%f|%g|%E|%G|", Ok(u"1.500000e+000|2.500000|3.5|4.500000E+000|5.5|"), 1.5, 2.5, 3.5, 4.5, 5.5),
      Printf(u"%.2f|%10.3e|%g|%g|%a|", Ok(u"3.14|1.235e+004|1e-005|1e+020|0x1.a000000000000p+2|"), 3.14159, 12345.678,
             1e-5, 1e20, 6.5),
      Printf(u"%.0f|%.0f|%.1f|%.2e|%g|%g|%#g|%G|", Ok(u"3|4|0.3|1.23e+004|100000|1e+006|1.00000|1E-010|"), 2.5, 3.5,
             0.25, 12345.0, 100000.0, 1e6, 1.0, 1e-10),
      Printf(u"%010.3f|%-10.2e|%+f|% e|%+010.1f|%.1e|%.2g|",
             Ok(u"-00003.142|2.50e+000 |+1.000000| 1.000000e+000|+0000002.3|1.3e+000|0.13|"), -3.14159, 2.5, 1.0,
             1.0, 2.25, 1.25, 0.125),
      Printf(u"%.20f|%.17g|%.1f|", Ok(u"0.10000000000000000555|0.10000000000000001|0.1|"), 0.1, 0.1, 0.05),
      Printf(u"%a|%A|%.2a|%a|", Ok(u"0x1.0000000000000p+0|-0X1.0000000000000P-1|0x1.92p+1|0x0.0000000000000p+0|"), 1.0,
             -0.5, 3.14159, 0.0),
      // What is no conversion is printed from its character on.
      Printf(u"%Z|%y|%|%", Ok(u"Z|y||")),
      Printf(u"%1|empty|%3|", Ok(u"|empty||")),
      Printf(u"empty|%2|%3|", Ok(u"empty|||")),
      Printf(u"empty|%2!d!|%|", Ok(u"empty|!d!||")),
      Printf(u"%-|%+|%#|%0|% |%ll|%h|%l|", Ok(u"||||||||")),
      Printf(u"%t|%z|%j|%hh|%I|%Iq|%L|%F|%N|%w|%q|", Ok(u"t|z|||I|Iq|||||q|")),
      Printf(u"%zs|%Is|%Ip|%I6d|%I3d|%I64|%I32|", Ok(u"zs|Is|Ip|I6d|I3d|||")),
      Printf(u"%s|%2|%s|", Ok(u"a||b|"), u"a", u"b"),
      Printf(u"%.-1d|%.-d|", Ok(u"-1d|-d|")),
      Printf(u"%5%d|%*%|", Ok(u"7||"), 7, 8),
      Printf(u"100%%|%%%s|", Ok(u"100%|%x|"), u"x"),
      // The bound: capacity - 1 characters and a terminator.
      PrintfIn(5, u"abcd", Ok(u"abcd")),
      PrintfIn(5, u"abcde", {-1, u"abcd"}),
      PrintfIn(5, u"ab%sgh", {-1, u"abcd"}, u"cdef"),
      PrintfIn(5, u"%10d", {-1, u"    "}, 1),
      PrintfIn(1, u"ab", {-1, u""}),
      PrintfIn(1, u"", Ok(u"")),
      PrintfIn(32768, u"%s", Ok(c32767), c32767.c_str()),
      PrintfIn(32768, u"%s|", {-1, c32767}, c32767.c_str()),
  };
}

// Runs each row through our own formatter, the platform layer and, for messages, the system
// formatter, and holds all of them to the table's text.
TEST(InsertFormat, OwnFormattersMatchTheRealOnes) {
  std::vector<Case> cases = MessageCases();
  for (Case &c : PrintfCases()) cases.push_back(std::move(c));
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.format.substr(0, 80)));
    const bool message = c.kind == Kind::Message;
    // The conditional picks one of two functions with the same signature; the row then calls it
    // with its own capacity and arguments.
    const Outcome ours = c.run(message ? OwnMessage : OwnPrintf);
    EXPECT_EQ(ours, c.run(message ? PlatformMessage : PlatformPrintf));
    // Only messages have a separate system entry to compare with; there is no such runner for
    // printf.
    if (message) {
      EXPECT_EQ(ours, c.run(SystemMessage));
    }
    // Where the platform layer forwards to our own formatter, the comparisons above set our code
    // against itself, and this line is the one that pins the text.
    EXPECT_EQ(ours, c.expected);
  }
}

// The quick formatter of plain lists takes its share of the table's sources
// and gives the real function's text for each; the rest it declines without
// writing.
TEST(InsertFormat, PlainInsertsMatchTheRealFormatter) {
  // Counts the rows that the quick formatter accepted, for the check after the loop.
  int taken = 0;
  for (const Case &c : MessageCases()) {
    SCOPED_TRACE(Utf16ToUtf8(c.format.substr(0, 80)));
    const Outcome plain = c.run(PlainMessage);
    // Declining is allowed for any row here; which lists must be taken is settled by the template
    // test below.
    if (plain == kDeclined) continue;
    ++taken;
    // Comparing with the table is enough, because the test above holds the system formatter to the
    // same expected text.
    EXPECT_EQ(plain, c.expected);
  }
  // Without a lower limit the test would pass for a quick formatter that declines everything.
  // Raise or lower it only when the rows or the accepted formats change.
  EXPECT_GE(taken, 8);
}

// Templates of the kinds that message modules hold, through the placeholder
// analysis into lists, formatted with their insert values by the quick
// formatter and by the platform's formatter alone (the real FormatMessageW
// under Wine).
struct TemplateCase {
  // The template as a module would hold it. It is not formatted itself: the test first turns it
  // into a placeholder list.
  const char16_t *templateText;
  bool plain;  // the list takes the quick way
  // Unlike a Case, this takes the format at the time of the call, since the list is only known
  // once the template has been analysed.
  std::function<Outcome(Runner, const char16_t *)> run;
};

// The arguments must cover each number up to the highest that is used, even the skipped ones: "Gap
// %1 and %4 bridged." passes a, b, c and d. Their lifetimes follow the same rule as in MessageIn.
template <class... A>
TemplateCase Template(const char16_t *text, bool plain, A... args) {
  return {text, plain, [=](Runner r, const char16_t *list) { return r(kCapacity, list, args...); }};
}

TEST(InsertFormat, PlainListsOfTemplatesMatchTheRealFormatter) {
  // Marked plain are text inserts and the 32-bit d, i, u, x and X without a width. A null text, a
  // width, I64, S, c and printf directives go to the other formatter. A "%%" in the template does
  // not stop the quick way.
  const TemplateCase cases[] = {
      Template(u"Infected object %1!s! in archive %2!s! (%3!u! bytes).", true,
               u"C:\\Users\\anna\\setup.zip", u"bin\\setup.exe", 48213u),
      Template(u"Object %1 was deleted.", true, u"C:\\x.exe"),
      Template(u"Update %1 failed with code %2!d! (%3!x!, %4!X!).", true, u"base", -5, 0xBEEFu, 0xBEEFu),
      Template(u"Rule %1!i! of %2!u! matched %3.", true, 2147483647, 4294967295u, u"\u00e9t\u00e9"),
      Template(u"Minimum %1!d!, no text.", true, INT_MIN),
      Template(u"Third only: %3, then %1.", true, u"one", u"two", u"three"),
      Template(u"Gap %1 and %4 bridged.", true, u"a", u"b", u"c", u"d"),
      Template(u"%1!s!%2!s!", true, u"", u"x"),
      Template(u"%10 ten", true, u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"),
      Template(u"Empty insert %1 only.", true, u""),
      Template(u"Null text %1!s!.", false, kNullWide),
      Template(u"Width %1!5d! and %2!-4s!.", false, 42, u"ab"),
      Template(u"Wide %1!I64d! number.", false, 123456789012LL),
      Template(u"Narrow %1!S! text.", false, "narrow"),
      Template(u"Char %1!c!.", false, u'c'),
      Template(u"Percent %% and %1.", true, u"v"),
      Template(u"Printf only %s and %d.", false, u"s", 4),
  };
  for (const TemplateCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.templateText));
    WChar list[kPlaceholderListChars];
    // The runners get this list and not the template, so an error in the analysis can fail this
    // test too; the trace of the list below helps to tell the two apart.
    PlaceholdersOfTemplate(c.templateText, list, kPlaceholderListChars);
    SCOPED_TRACE(Utf16ToUtf8(list));
    const Outcome plain = c.run(PlainMessage, list);
    // Checks both directions: a list marked plain that is declined fails, and so does one that is
    // taken although it is marked otherwise.
    EXPECT_EQ(!(plain == kDeclined), c.plain);
    const Outcome real = c.run(SystemMessage, list);
    // A declined list has only the marker outcome, which would never equal the real text.
    if (c.plain) {
      EXPECT_EQ(plain, real);
    }
    // The library's entry gives the real function's text either way.
    EXPECT_EQ(c.run(PlatformMessage, list), real);
  }
}

// A %n reads its pointer and writes nothing, through the platform layer too:
// templates use %n for line breaks, and a list made from one must never make
// the library write through the caller's arguments.
TEST(InsertFormat, CountConversionsWriteNothing) {
  // Any value would do that the formatters would not store here; the counts at the two directives
  // are small numbers, far from 77.
  int count = 77;
  // %hn takes a pointer to a short, so it gets a variable of its own type.
  short shortCount = 77;
  // Both pointers must still be taken from the arguments, or %s would read one of them as its
  // text. The "x" in the result shows that the reading stays in step.
  EXPECT_EQ(PlatformPrintf(kCapacity, u"ab%ncd|%hn|%s|", &count, &shortCount, u"x"), Ok(u"abcd||x|"));
  // In a message the directive counts only between "!" marks. It prints nothing, and %2 still
  // finds its own argument.
  EXPECT_EQ(PlatformMessage(kCapacity, u"%1!n!|%2|", &count, u"b"), Ok(u"|b|"));
  EXPECT_EQ(count, 77);
  EXPECT_EQ(shortCount, 77);

  // The scanners behind this protection look at the format alone and need no arguments.
  EXPECT_TRUE(platform::PrintfWritesCount(u"a%n"));
  // Flags, width, precision and a size prefix before the n do not hide the directive.
  EXPECT_TRUE(platform::PrintfWritesCount(u"%-5.2hn"));
  // "%%" is used up as a pair, so the n after it is ordinary text.
  EXPECT_FALSE(platform::PrintfWritesCount(u"%%n|%s|%5|"));
  EXPECT_TRUE(platform::PrintfWritesCount(u"%5%n"));  // "%5%" is no conversion, the %n after it is
  EXPECT_FALSE(platform::PrintfWritesCount(u"%s|%d|"));
  // An n as the format of an insert is a count conversion.
  EXPECT_TRUE(platform::FormatMessageWritesCount(u"%1|%2!n!|"));
  // A bare %n in a message is a line break, and after "%%" the rest, "2!n!", is plain text, so
  // neither counts.
  EXPECT_FALSE(platform::FormatMessageWritesCount(u"%1|%n|%%2!n!|"));
}

}  // namespace
}  // namespace kelm
