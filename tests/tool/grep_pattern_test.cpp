// --grep's patterns: what they match (beside std::regex where both read the
// text alike: ASCII, and patterns that do not depend on how characters are
// counted), what they refuse and why, and that neither compiling nor
// searching needs stack or time beyond their bounds, however long the text
// or deep the pattern.
#include "kelmlog/show/grep_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kelmlog {
namespace {

using grep::Refusal;

bool Matches(const std::string &pattern, const std::string &text) {
  grep::CompileError error;
  auto compiled = GrepPattern::Compile(pattern, error);
  EXPECT_TRUE(compiled) << pattern << ": " << error.reason;
  return compiled && compiled->Search(text);
}

struct MatchCase {
  const char *pattern;
  std::string text;
  bool matches;
  bool asStdRegex;  // std::regex gives the same answer
};

const MatchCase kMatchCases[] = {
    // Literals, anywhere; case counts.
    {"alpha", "Scan of alpha started.", true, true},
    {"Alpha", "Scan of alpha started.", false, true},
    {"", "", true, true},
    {"", "abc", true, true},
    {"abc", "ab", false, true},
    {"a}b]", "a}b]", true, true},  // '}' and ']' alone are themselves
    // Any character but a line terminator.
    {"a.c", "abc", true, true},
    {"a.c", "a\nc", false, true},
    {"a.c", "a\rc", false, true},
    {"a.c", "a\tc", true, true},
    {"a.c", "a\xE2\x80\xA8" "c", false, false},  // U+2028, a line terminator
    {"a.c", "a\xC3\xA9" "c", true, false},       // é is one character
    {"^.$", "\xF0\x9F\x98\x80", true, false},    // so is 😀
    {"^.$", "\xFF", true, true},                 // a byte that is no UTF-8: one U+FFFD
    {"^\\uFFFD\\uFFFD$", "\xE2\x82", true, false},
    {"é?x", "x", true, false},  // the repeat takes the whole character
    // Classes.
    {"[a-c]x", "bx", true, true},
    {"[^a-c]x", "bx", false, true},
    {"[^a-c]x", "dx", true, true},
    {"[^a-c]x", "\xC3\xA9x", true, false},
    {"[àé]", "\xC3\xA9", true, false},
    {"[]", "a", false, true},
    {"[^]", "\n", true, true},
    {"^[\\w-]+$", "a-b_c", true, true},
    {"[a\\-z]", "-", true, true},
    {"[a-]", "-", true, true},
    {"[-a]", "-", true, true},
    {"[\\]]", "]", true, true},
    {"[\\b]", "\b", true, true},
    {"[[]", "[", true, false},
    {"[\\d.]+", "v1.2", true, true},
    {"^[^\\d\\s]+$", "ab", true, true},
    {"^[^\\d\\s]+$", "a b", false, true},
    // Escapes.
    {"\\t", "a\tb", true, true},
    {"\\n\\r\\f\\v", "\n\r\f\v", true, true},
    {"\\x41", "A", true, true},
    {"\\u0041", "A", true, true},
    {"\\u00e9", "\xC3\xA9", true, false},
    {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80", true, false},
    {"a\\0b", std::string("a\0b", 3), true, true},
    {"\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\\\/", ".*+?()[]{}|^$\\/", true, true},
    // Class escapes.
    {"\\d+", "abc123", true, true},
    {"^\\d+$", "12a", false, true},
    {"\\D", "123", false, true},
    {"\\w", "\xC3\xA9", false, true},
    {"\\W", "\xC3\xA9", true, true},
    {"\\s", "a b", true, true},
    {"\\s", "a\xC2\xA0" "b", true, false},  // no-break space
    {"\\S", " \t\n", false, true},
    // Assertions: start and end of the whole text, word boundaries.
    {"\\bcat\\b", "a cat.", true, true},
    {"\\bcat\\b", "concat", false, true},
    {"\\Bcat", "concat", true, true},
    {"\\b", "", false, true},
    {"\\B", "", true, true},
    {"^abc", "xabc", false, true},
    {"abc$", "abcx", false, true},
    {"^$", "", true, true},
    {"^b", "a\nb", false, true},
    {"a$", "a\nb", false, true},
    {"x|^a", "ba", false, true},
    {"x|^a", "ab", true, true},
    // Groups and alternatives.
    {"opened|stopped", "Guard stopped by user beta.", true, true},
    {"(?:ab)+c", "ababc", true, true},
    {"^(ab|cd)*e$", "abcde", true, true},
    {"^(a|ab)(c|bcd)$", "abcd", true, true},
    {"^(|a)b", "ab", true, true},
    {"()", "x", true, true},
    // Repeats, greedy and lazy alike.
    {"a{3}", "aa", false, true},
    {"a{3}", "xaaa", true, true},
    {"^a{2,3}$", "aaaa", false, true},
    {"^a{2,3}$", "aa", true, true},
    {"^a{2,}$", "aaaaa", true, true},
    {"^a{2,}$", "a", false, true},
    {"^a{0}b$", "b", true, true},
    {"^x*?y$", "xxy", true, true},
    {"^x+?$", "", false, true},
    {"^a{2,3}?$", "aaa", true, true},
    {"^a??b$", "ab", true, true},
    {"^(a*)*$", "aaaa", true, true},
    {"^(a*)+b$", "b", true, true},
    {"^(?:a?){3}a{3}$", "aaa", true, true},
    {"Scan of .* started\\.$", "Scan of alpha started.", true, true},
    {"e[0-9]*00 ", "e1500 x", true, true},
};

TEST(GrepPattern, MatchesAsTheTableSays) {
  for (const MatchCase &c : kMatchCases) {
    EXPECT_EQ(Matches(c.pattern, c.text), c.matches) << c.pattern << " on \"" << c.text << "\"";
    if (c.asStdRegex) {
      EXPECT_EQ(std::regex_search(c.text, std::regex(c.pattern, std::regex::ECMAScript)), c.matches)
          << "std::regex: " << c.pattern << " on \"" << c.text << "\"";
    }
  }
}

struct CaseCase {
  const char *pattern;
  grep::Case letters;
  std::string text;
  bool matches;
  bool asStdRegex;  // std::regex with icase gives the same answer (ASCII)
};

using grep::Case;

// Letters in any case: by the pattern (none of its letters a capital), or
// as asked; classes, ranges and their complements fold alike.
const CaseCase kCaseCases[] = {
    {"trojan", Case::kByPattern, "Threat Trojan.Agent found", true, true},
    {"Trojan", Case::kByPattern, "Threat TROJAN found", false, false},
    {"trojan", Case::kSensitive, "Threat Trojan found", false, false},
    {"TROJAN", Case::kInsensitive, "Threat trojan found", true, true},
    {"[a-z]+x", Case::kInsensitive, "ABCX", true, true},
    {"^[^a-z]$", Case::kInsensitive, "A", false, true},
    {"^[^a-z]$", Case::kInsensitive, "1", true, true},
    {"^[^A-Z]$", Case::kInsensitive, "a", false, true},
    {"^[A-Z]$", Case::kInsensitive, "q", true, true},
    {"\\w+", Case::kByPattern, "ABC", true, true},     // \w: an escape, no capital
    {"^\\W$", Case::kByPattern, "A", false, true},
    {"^\\W\\x41$", Case::kByPattern, " a", true, false},  // \x41 names A, not a capital of the pattern
    {"\\Wa", Case::kByPattern, " A", true, true},
    {"\\\\Wa", Case::kByPattern, "\\wa", false, false},  // an escaped backslash, then the capital W
    {"j\xc3\xb6rg", Case::kByPattern, "J\xc3\x96RG", true, false},      // \xc3\xb6 is \xc3\xb6, \xc3\x96 its capital
    {"J\xc3\x96rg", Case::kByPattern, "j\xc3\xb6rg", false, false},
    {"\xd0\xb2\xd0\xb8\xd1\x80\xd1\x83\xd1\x81", Case::kByPattern, "\xd0\x92\xd0\x98\xd0\xa0\xd0\xa3\xd0\xa1", true, false},  // Cyrillic
    {"[\xc3\xa0-\xc3\xbe]", Case::kInsensitive, "\xc3\x89", true, false},
    {"^[^\xc3\xa9]$", Case::kInsensitive, "\xc3\x89", false, false},
    {"stra\xc3\x9f", Case::kByPattern, "STRA\xe1\xba\x9e", true, false},     // the capital sharp s
    {"\\bscan\\b", Case::kByPattern, "SCAN!", true, true},
};

TEST(GrepPattern, IgnoresCaseAsAsked) {
  for (const CaseCase &c : kCaseCases) {
    grep::CompileError error;
    auto compiled = GrepPattern::Compile(c.pattern, error, c.letters);
    ASSERT_TRUE(compiled) << c.pattern << ": " << error.reason;
    EXPECT_EQ(compiled->Search(c.text), c.matches) << c.pattern << " on \"" << c.text << "\"";
    if (c.asStdRegex) {
      EXPECT_EQ(std::regex_search(c.text, std::regex(c.pattern, compiled->ignoresCase()
                                                                    ? std::regex::ECMAScript | std::regex::icase
                                                                    : std::regex::ECMAScript)),
                c.matches)
          << "std::regex: " << c.pattern << " on \"" << c.text << "\"";
    }
  }
  // By default as written, as before.
  grep::CompileError error;
  EXPECT_FALSE(GrepPattern::Compile("trojan", error)->Search("Trojan"));
}

// Each search reuses the pattern's lists: one answer never leaks into the
// next.
TEST(GrepPattern, SearchesOneAfterAnother) {
  grep::CompileError error;
  auto pattern = GrepPattern::Compile("^(a|b)+c$", error);
  ASSERT_TRUE(pattern) << error.reason;
  const std::pair<std::string, bool> texts[] = {
      {"abac", true}, {"abab", false}, {"", false}, {"bc", true}, {"c", false}};
  for (const auto &[text, matches] : texts) EXPECT_EQ(pattern->Search(text), matches) << text;
}

struct RefusedCase {
  std::string pattern;
  Refusal refusal;
};

std::string Nested(size_t depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

const RefusedCase kRefusedCases[] = {
    // What a search in linear time cannot do.
    {"(a)\\1", Refusal::kUnsupported},
    {"\\1", Refusal::kUnsupported},
    {"\\01", Refusal::kUnsupported},
    {"\\k<name>", Refusal::kUnsupported},
    {"x(?=a)", Refusal::kUnsupported},
    {"x(?!a)", Refusal::kUnsupported},
    {"(?<=a)x", Refusal::kUnsupported},
    {"(?<!a)x", Refusal::kUnsupported},
    // Not regular expressions.
    {"(unclosed", Refusal::kSyntax},
    {"a)", Refusal::kSyntax},
    {"[a", Refusal::kSyntax},
    {"[z-a]", Refusal::kSyntax},
    {"[\\d-z]", Refusal::kSyntax},
    {"*a", Refusal::kSyntax},
    {"a|+", Refusal::kSyntax},
    {"a**", Refusal::kSyntax},
    {"a{2}{3}", Refusal::kSyntax},
    {"a+?*", Refusal::kSyntax},
    {"^*", Refusal::kSyntax},
    {"\\b+", Refusal::kSyntax},
    {"a{", Refusal::kSyntax},
    {"a{x}", Refusal::kSyntax},
    {"a{,3}", Refusal::kSyntax},
    {"{2}", Refusal::kSyntax},
    {"a{3,2}", Refusal::kSyntax},
    {"\\", Refusal::kSyntax},
    {"\\z", Refusal::kSyntax},   // escapes of letters that mean nothing here
    {"\\cA", Refusal::kSyntax},
    {"[\\B]", Refusal::kSyntax},
    {"\\x4", Refusal::kSyntax},
    {"\\u12", Refusal::kSyntax},
    {"\\u{41}", Refusal::kSyntax},
    {"(?<name>a)", Refusal::kSyntax},
    {"(?i)a", Refusal::kSyntax},
    {"caf\xE9", Refusal::kSyntax},  // not UTF-8
    // Beyond the bounds.
    {Nested(grep::kMaxNesting + 1), Refusal::kTooLarge},
    {Nested(100000), Refusal::kTooLarge},
    {"a{10000}", Refusal::kTooLarge},
    {"(?:a{100}){100}", Refusal::kTooLarge},
    {"((a{1000}){1000}){1000}", Refusal::kTooLarge},
    {".{0,5000}", Refusal::kTooLarge},
    {"a{4294967296,}", Refusal::kTooLarge},
    {std::string(20000, 'a'), Refusal::kTooLarge},
    {std::string(20000, '|'), Refusal::kTooLarge},
};

TEST(GrepPattern, RefusesWithTheReason) {
  for (const RefusedCase &c : kRefusedCases) {
    const std::string shown = c.pattern.substr(0, 40);
    grep::CompileError error;
    EXPECT_FALSE(GrepPattern::Compile(c.pattern, error)) << shown;
    EXPECT_EQ(error.refusal, c.refusal) << shown << ": " << error.reason;
    EXPECT_FALSE(error.reason.empty()) << shown;
  }
}

// Just inside the bounds: compiled, and searched.
TEST(GrepPattern, TakesWhatFitsItsBounds) {
  EXPECT_TRUE(Matches(Nested(grep::kMaxNesting), "xa"));
  EXPECT_TRUE(Matches("^a{9997}$", std::string(9997, 'a')));
  EXPECT_FALSE(Matches("^a{9997}$", std::string(9996, 'a')));
  EXPECT_TRUE(Matches("(?:){1000000000}x", "x"));  // repeats of nothing are nothing
  EXPECT_TRUE(Matches("^(?:(?:a*)*)*$", std::string(50000, 'a')));
  grep::CompileError error;
  auto big = GrepPattern::Compile("[a-z]{9999}", error);
  ASSERT_TRUE(big) << error.reason;
  EXPECT_LE(big->Instructions(), grep::kMaxProgram);
}

// Texts far longer than a recursive engine survives, and patterns that
// make a backtracking one take exponential time.
TEST(GrepPattern, LongTextsInBoundedStack) {
  const std::string middle(1000000, 'x');
  EXPECT_TRUE(Matches("Scan of .*started", "Scan of " + middle + " started."));
  EXPECT_FALSE(Matches("Scan of .*stopped", "Scan of " + middle + " started."));
  EXPECT_TRUE(Matches("^(?:x|xx)*$", middle));
  EXPECT_FALSE(Matches("^(x+x+)+y$", middle));
  EXPECT_FALSE(Matches("(a|aa)*c", std::string(100000, 'a')));
  EXPECT_TRUE(Matches("\\bx{3}$", "a " + std::string(3, 'x')));
}

}  // namespace
}  // namespace kelmlog
