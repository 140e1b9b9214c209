// The .reg text reader of the POSIX registry (compiled and tested on both).
#include "platform/emulated/registry_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes a string value is expected to hold: UTF-16 units with the low byte first, then a zero
// unit as terminator. Sz(u"A") gives 41 00 00 00, and an empty text still gives two zero bytes.
Bytes Sz(const std::u16string &text) {
  Bytes b;
  for (char16_t ch : text) b.push_back(static_cast<uint8_t>(ch & 0xFF)), b.push_back(static_cast<uint8_t>(ch >> 8));
  b.push_back(0), b.push_back(0);
  return b;
}

// Goes before the body of each table case. Without an accepted first line the lookup reports
// validFile as false and finds no key, as NeedsItsHeader checks.
const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// One lookup: body completes the file, key and value say what to ask for, and the last three
// fields are the expected answer. The two flags are separate because a key can exist without the
// value. Data alone cannot show a missing value either: "NoBytes" exists and holds no bytes.
struct Case {
  const char *name;
  std::string body;  // after the header
  std::u16string key;
  // Null and the empty string both ask for the key's default value, the line that begins with @.
  const char16_t *value;
  bool keyExists;
  bool valueExists;
  Bytes data;
};

TEST(RegFile, LooksUpKeysAndValues) {
  const std::string suite =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelm\\Suite]\r\n"
      "\"DataDir\"=\"C:\\\\ProgramData\\\\Kelm\"\r\n"
      "\"SkipEventDB\"=dword:00000001\r\n"
      "\"Quote\"=\"say \\\"hi\\\" \\q\"\r\n"
      "\"Bin\"=hex:01,ff,7\r\n"
      "\"Expand\"=hex(2):41,00,00,00\r\n"
      "@=\"default\"\r\n"
      "\"Blanks\" = dword:0000002a \r\n"
      "\"Empty\"=\"\"\r\n"
      "\"NoBytes\"=hex:\r\n";
  // The malformed-line cases first give "v" the good value 1, so the expected {1, 0, 0, 0} shows
  // that the bad line neither cleared nor replaced it. Dwords come out low byte first: 0000002a is
  // {42, 0, 0, 0}. The deletion cases depend on line order: a value below [-HKLM\A] belongs to no
  // key, and a later [HKLM\A] makes the key again without its old value.
  const Case cases[] = {
      {"string with escaped backslashes", suite, u"SOFTWARE\\Kelm\\Suite", u"DataDir", true, true,
       Sz(u"C:\\ProgramData\\Kelm")},
      {"dword", suite, u"SOFTWARE\\Kelm\\Suite", u"SkipEventDB", true, true, {1, 0, 0, 0}},
      {"quote escapes, other backslashes kept", suite, u"SOFTWARE\\Kelm\\Suite", u"Quote", true,
       true, Sz(u"say \"hi\" \\q")},
      {"binary", suite, u"SOFTWARE\\Kelm\\Suite", u"Bin", true, true, {1, 0xff, 7}},
      {"typed hex", suite, u"SOFTWARE\\Kelm\\Suite", u"Expand", true, true, {0x41, 0, 0, 0}},
      {"default value by empty name", suite, u"SOFTWARE\\Kelm\\Suite", u"", true, true,
       Sz(u"default")},
      {"default value by null name", suite, u"SOFTWARE\\Kelm\\Suite", nullptr, true, true,
       Sz(u"default")},
      {"blanks around =", suite, u"SOFTWARE\\Kelm\\Suite", u"Blanks", true, true, {42, 0, 0, 0}},
      {"empty string is its terminator", suite, u"SOFTWARE\\Kelm\\Suite", u"Empty", true, true,
       {0, 0}},
      {"hex without bytes", suite, u"SOFTWARE\\Kelm\\Suite", u"NoBytes", true, true, {}},
      {"key and name fold A-Z", suite, u"software\\KELM\\suite", u"skipeventdb", true, true,
       {1, 0, 0, 0}},
      {"trailing and doubled separators", suite, u"SOFTWARE\\\\Kelm\\Suite\\", u"SkipEventDB",
       true, true, {1, 0, 0, 0}},
      {"missing value", suite, u"SOFTWARE\\Kelm\\Suite", u"Nope", true, false, {}},
      {"parent of a section exists", suite, u"SOFTWARE\\Kelm", u"DataDir", true, false, {}},
      {"subkey of a section does not", suite, u"SOFTWARE\\Kelm\\Suite\\Sub", u"DataDir", false,
       false, {}},
      {"prefix that is not a parent", suite, u"SOFTWARE\\Ke", u"DataDir", false, false, {}},
      {"HKLM abbreviation", "[HKLM\\A]\n\"v\"=dword:2\n", u"A", u"v", true, true, {2, 0, 0, 0}},
      {"other roots are ignored", "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:2\n", u"A", u"v", false,
       false, {}},
      {"values at HKLM itself", "[HKEY_LOCAL_MACHINE]\n\"v\"=dword:3\n", u"", u"v", true, true,
       {3, 0, 0, 0}},
      {"later line wins", "[HKLM\\A]\n\"v\"=dword:1\n[HKLM\\B]\n[HKLM\\a]\n\"V\"=\"x\"\n", u"A",
       u"v", true, true, Sz(u"x")},
      {"value deleted", "[HKLM\\A]\n\"v\"=dword:1\n\"v\"=-\n", u"A", u"v", true, false, {}},
      {"key deleted", "[HKLM\\A]\n\"v\"=dword:1\n[-HKLM\\A]\n", u"A", u"v", false, false, {}},
      {"parent deleted", "[HKLM\\A\\B]\n\"v\"=dword:1\n[-HKLM\\A]\n", u"A\\B", u"v", false, false,
       {}},
      {"values after a delete section do not count",
       "[HKLM\\A]\n\"v\"=dword:1\n[-HKLM\\A]\n\"v\"=dword:2\n", u"A", u"v", false, false, {}},
      {"key made again after delete", "[HKLM\\A]\n\"v\"=dword:1\n[-HKLM\\A]\n[HKLM\\A]\n", u"A",
       u"v", true, false, {}},
      {"continued hex", "[HKLM\\A]\n\"v\"=hex:01,02,\\\n  03,\\\n  04\n\"w\"=dword:5\n", u"A",
       u"v", true, true, {1, 2, 3, 4}},
      {"continuation of another key's value is not a value",
       "[HKLM\\B]\n\"v\"=hex:01,\\\n\"v\"=\"evil\"\n[HKLM\\A]\n", u"B", u"v", true, false, {}},
      {"comments", "; [HKLM\\A]\n[HKLM\\B]\n;\"v\"=dword:1\n", u"A", u"v", false, false, {}},
      {"malformed dword skipped", "[HKLM\\A]\n\"v\"=dword:1\n\"v\"=dword:123456789\n", u"A", u"v",
       true, true, {1, 0, 0, 0}},
      {"malformed hex skipped", "[HKLM\\A]\n\"v\"=dword:1\n\"v\"=hex:1,zz\n\"v\"=hex:123\n", u"A",
       u"v", true, true, {1, 0, 0, 0}},
      {"unclosed quote skipped", "[HKLM\\A]\n\"v\"=dword:1\n\"v\"=\"abc\n\"v=dword:2\n", u"A",
       u"v", true, true, {1, 0, 0, 0}},
      {"unknown type skipped", "[HKLM\\A]\n\"v\"=dword:1\n\"v\"=qword:1\n\"v\"=hex(zz):01\n",
       u"A", u"v", true, true, {1, 0, 0, 0}},
      {"values before any section", "\"v\"=dword:1\n[HKLM\\A]\n", u"A", u"v", true, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = DecodeTextFile(kHeader + c.body);
    RegFileLookup r = LookupRegistryFile(text, c.key, c.value);
    // A malformed line costs that line but not the file, so this holds in the broken cases too.
    EXPECT_TRUE(r.validFile);
    EXPECT_EQ(r.keyExists, c.keyExists);
    EXPECT_EQ(r.valueExists, c.valueExists);
    // Compared for missing values as well, where data must be empty.
    EXPECT_EQ(r.data, c.data);
  }
}

TEST(RegFile, NeedsItsHeader) {
  // The last two texts do contain the key A, so a false keyExists shows that sections below a
  // missing or unknown header are not used.
  for (const char *text : {"", "[HKLM\\A]\n\"v\"=dword:1\n", "Windows Registry Editor Version 4\n[HKLM\\A]\n"}) {
    RegFileLookup r = LookupRegistryFile(DecodeTextFile(text), u"A", u"v");
    EXPECT_FALSE(r.validFile) << text;
    EXPECT_FALSE(r.keyExists) << text;
  }
  // The other accepted header. Its section has no values, so the key is what can be checked.
  RegFileLookup old = LookupRegistryFile(DecodeTextFile("REGEDIT4\n[HKLM\\A]\n"), u"A", u"v");
  EXPECT_TRUE(old.keyExists);
}

TEST(RegFile, DecodesUtf16AndUtf8WithOrWithoutBom) {
  // Ä and ü take two bytes in UTF-8 and € takes three, but each is one UTF-16 unit, so reading the
  // bytes in the wrong encoding would change the text.
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n[HKLM\\Ä]\r\n\"v\"=\"ü€\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t ch : text) utf16 += static_cast<char>(ch & 0xFF), utf16 += static_cast<char>(ch >> 8);
  const std::string utf8 = Utf16ToUtf8(text);
  // Equality with text also shows that a byte-order mark is removed and not passed on as a first
  // character.
  for (const std::string &bytes : {utf16, utf8, "\xEF\xBB\xBF" + utf8}) {
    EXPECT_EQ(DecodeTextFile(bytes), text);
    RegFileLookup r = LookupRegistryFile(DecodeTextFile(bytes), u"Ä", u"v");
    EXPECT_TRUE(r.valueExists);
    // ü is U+00FC and € is U+20AC, so the data is FC 00 AC 20 and the two terminator bytes.
    EXPECT_EQ(r.data, Sz(u"ü€"));
  }
  // An odd last byte of a UTF-16 file is dropped.
  EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE" "A\0B", 5)), u"A");
}

TEST(RegFile, FoldsOnlyAsciiLetters) {
  const std::string body = "[HKLM\\Ärger]\n\"Ö\"=dword:1\n";
  // The names differ in their first letter alone, and that pair is outside A-Z, so the key is not
  // found.
  RegFileLookup r = LookupRegistryFile(DecodeTextFile(kHeader + body), u"ärger", u"Ö");
  EXPECT_FALSE(r.keyExists);
  // RGER folds to rger and Ä matches exactly, so the key is found. The value still is not, because
  // ö and Ö stay different.
  r = LookupRegistryFile(DecodeTextFile(kHeader + body), u"ÄRGER", u"ö");
  EXPECT_TRUE(r.keyExists);
  EXPECT_FALSE(r.valueExists);
}

}  // namespace
}  // namespace kelm::platform
