// A short seeded random-input run over the three readers of outside text: the
// .rc string-table reader, the .reg reader and the text table (loading and
// expansion). They must never crash or write out of bounds (the sanitizer
// build watches), and what they accept must stay within its limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/text_table.h"
#include "platform/emulated/registry_file.h"
#include "platform/emulated/string_table.h"
#include "support/string_module.h"
#include "support/temp_folder.h"

namespace kelm {
namespace {

// Feeds seeded random input to each reader and checks rules that hold whatever the result, since
// the right answer for such text is not known beforehand. Random supplies the input in two forms:
// a valid sample with a few bytes altered, which tends to get deep into a reader, and loose pieces
// of syntax in any order. Each test starts its own Random from kSeed plus a different offset, so
// its input does not depend on which other tests ran. A failure therefore repeats with the same
// standard library; uniform_int_distribution may draw differently in another.
constexpr uint32_t kSeed = 20240611;

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // From 0 to n - 1. Zero is answered without a draw, because n - 1 would wrap to the largest
  // size_t.
  size_t Below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(engine_) : 0; }
  // The vector must not be empty: Below(0) is 0, and from[0] would then be read out of bounds. The
  // reference lives no longer than the vector.
  template <class T>
  const T &Pick(const std::vector<T> &from) { return from[Below(from.size())]; }

  // Text made of pieces that matter to a reader, and random bytes.
  std::string Pieces(const std::vector<std::string> &pieces, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
      out += Below(8) == 0 ? std::string(1, static_cast<char>(Below(256))) : Pick(pieces);
    return out;
  }
  // The text with a few bytes changed, inserted or removed.
  std::string Mutate(std::string text) {
    for (size_t n = 1 + Below(6); n > 0; --n) {
      // The position may be the end of the text. An insertion there appends, while a change or
      // removal is skipped, so text that has become empty still works.
      size_t at = Below(text.size() + 1);
      switch (Below(3)) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(Below(256));
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(Below(256)));
          break;
        default:
          // erase stops at the end of the text, so a count of up to 4 needs no check against what
          // is left.
          if (at < text.size()) text.erase(at, 1 + Below(4));
      }
    }
    return text;
  }

 private:
  std::mt19937 engine_;
};

TEST(ParserFuzz, RcStringTables) {
  Random random(kSeed);
  const std::vector<std::string> pieces = {
      "STRINGTABLE", "BEGIN", "END", "{", "}", ",", " ", "\n", "\"", "L\"", "\"\"", "\\", "\\x",
      "\\x4", "\\0", "\\7", "\\n", "\\\"", "0x", "0x1F", "1", "65535", "65536", "L", "/*", "*/",
      "//", "#pragma code_page(65001)\n", "#", "LANGUAGE 9, 1\n", "DISCARDABLE", "\xC3", "\xA4",
      "\xF0\x9F\x98\x80", "\xFF", "a$#K$v", "$", "\r\n"};
  const std::string valid =
      "#pragma code_page(65001)\nSTRINGTABLE\nBEGIN\n  1, \"a$#K$v \\x41\\101 \\\"q\\\" \"\"\"\n"
      "  2 L\"w\\x263A\" \"x\"\n  0x10, \"\xC3\xA4\" // c\n /* c */ 3, \"\"\nEND\n";
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    switch (i % 3) {
      case 0: text = random.Mutate(valid); break;
      case 1: text = "STRINGTABLE\nBEGIN\n" + random.Pieces(pieces, random.Below(40)) + "\nEND\n"; break;
      default: text = random.Pieces(pieces, random.Below(60));
    }
    platform::RcStringMap strings;
    if (!platform::ParseRcStringTable(text, strings)) {
      // A refused text must leave no entries behind, even when the error comes after some good
      // ones.
      EXPECT_TRUE(strings.empty());
      continue;
    }
    ++accepted;
    for (const auto &entry : strings) EXPECT_LE(entry.second.size(), platform::kMaxRcStringUnits);
  }
  // Without one accepted text the length check above would never have run, and the test would pass
  // while showing nothing.
  EXPECT_GT(accepted, 0);
}

TEST(ParserFuzz, RegistryFiles) {
  Random random(kSeed + 1);
  const std::vector<std::string> pieces = {
      "[", "]", "[-", "HKEY_LOCAL_MACHINE", "HKLM", "\\", "A", "b", "\"", "\"v\"", "@", "=", "-",
      "dword:", "0000002a", "hex:", "hex(2):", "hex(", ")", "01", ",", ",\\\n", "\\\n", "zz", "\n",
      "\r\n", ";", " ", "\"x\\\"y\"", "\xC3\xA4", "\xFF"};
  const std::string header = "Windows Registry Editor Version 5.00\r\n";
  const std::string valid = header +
      "[HKEY_LOCAL_MACHINE\\A\\b]\r\n\"v\"=\"text \\\\ \\\"q\\\"\"\r\n\"d\"=dword:0000002a\r\n"
      "\"h\"=hex:01,02,\\\r\n  03\r\n@=hex(2):41,00,00,00\r\n[-HKLM\\A\\c]\r\n";
  const std::vector<std::u16string> keys = {u"", u"A", u"A\\b", u"a\\B\\", u"A\\c", u"\\A"};
  const std::vector<const char16_t *> names = {u"v", u"d", u"h", u"", nullptr, u"x"};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    switch (i % 4) {
      case 0: bytes = random.Mutate(valid); break;
      case 1: bytes = header + random.Pieces(pieces, random.Below(50)); break;
      // FF FE is the byte order mark of UTF-16LE, so the pieces after it are taken in pairs as
      // code units, with a byte left over when their number is odd.
      case 2: bytes = "\xFF\xFE" + random.Pieces(pieces, random.Below(50)); break;
      default: bytes = random.Pieces(pieces, random.Below(50));
    }
    std::u16string text = platform::DecodeTextFile(bytes);
    platform::RegFileLookup r = platform::LookupRegistryFile(text, random.Pick(keys), random.Pick(names));
    // The three flags build on each other: a value is found only in a key that exists, and a key
    // only in a valid file.
    EXPECT_TRUE(r.keyExists || !r.valueExists);
    EXPECT_TRUE(r.validFile || !r.keyExists);
    // Ties the data to the input: a UTF-8 byte gives at most one UTF-16 unit of two bytes, and 2
    // more are allowed. Ten bytes of input permit a size of 22.
    EXPECT_LE(r.data.size(), bytes.size() * 2 + 2);
  }
}

// Random tables of prefix$key$value strings with references among them,
// loaded as a module and looked up into buffers of exactly the given size.
TEST(ParserFuzz, TextTables) {
  Random random(kSeed + 2);
  test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> pieces = {"$", "#", "#K", "#A", "#B", "$#A$", "$#B$", "$#K$",
                                            "x", "\\", "$$", "#a", "yz", "0123456789"};
  int loaded = 0;
  for (int round = 0; round < 25; ++round) {
    test::StringList strings;
    const size_t count = random.Below(12);
    for (size_t i = 0; i < count; ++i) {
      // One string in ten lacks the prefix and key. In the others Pick returns a reference into a
      // temporary vector, which lives until the end of this statement, after the text has been
      // copied.
      std::string s = random.Below(10) == 0 ? random.Pieces(pieces, 3)
                                            : "p$" + random.Pick(std::vector<std::string>{"#A", "#B", "#K", "#k"}) +
                                                  "$" + random.Pieces(pieces, random.Below(30));
      if (random.Below(20) == 0) s += std::string(600, 'L');
      std::u16string text;
      // Through unsigned char, so that byte 0xFF becomes 0x00FF and not 0xFFFF where char is
      // signed.
      for (char c : s) text.push_back(static_cast<unsigned char>(c));
      strings.push_back({static_cast<uint16_t>(i + 1), text});
    }
    const std::u16string path = dir.File(u"t" + Utf8ToUtf16(std::to_string(round)) + u".dll");
    ASSERT_TRUE(test::WriteStringModule(path, strings));
    int dummy = 0;
    // Starts at a value that the check below rejects, so a failed load has to set the error
    // itself.
    int32_t error = -1;
    TextResourceTable *table = LoadTextTable(path.c_str(), &dummy, nullptr, &error, nullptr);
    if (!table) {
      EXPECT_EQ(error, 1812);
      continue;
    }
    ++loaded;
    for (int i = 0; i < 200; ++i) {
      // Odd rounds use 1 to 12 units, where nearly everything is cut, and even rounds 1 to 2050.
      // The vector has exactly this size, so a write one past it leaves the allocation.
      const int32_t size = static_cast<int32_t>(1 + random.Below(i % 2 ? 12 : 2050));
      std::vector<WChar> out(static_cast<size_t>(size), u'#');
      std::u16string key;
      for (char c : random.Pieces(pieces, 1 + random.Below(2))) key.push_back(static_cast<unsigned char>(c));
      int32_t n = GetTextValue(table, key.c_str(), out.data(), size);
      // n is the length without the terminator, so size 1 allows only 0. These are ASSERTs because
      // n is the index of the next read.
      ASSERT_GE(n, 0);
      ASSERT_LT(n, size);
      EXPECT_EQ(out[static_cast<size_t>(n)], 0);
      std::u16string text;
      for (char c : random.Pieces(pieces, random.Below(40))) text.push_back(static_cast<unsigned char>(c));
      ExpandText(table, text.c_str(), out.data(), size);
      EXPECT_LT(WLength(out.data()), static_cast<size_t>(size));
      WChar key16[300];
      SelectRegMasterKey(table, key16, static_cast<int32_t>(1 + random.Below(300)));
    }
    FreeTextTable(table);
  }
  EXPECT_GT(loaded, 5);
}

}  // namespace
}  // namespace kelm
