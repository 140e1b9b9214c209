// The registry readers against a private registry: a .reg file on POSIX, the
// real registry (Wine's) on Windows. The same expectations hold on both.
#include "config/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/file_changes.h"
#include "support/test_registry.h"

namespace kelm {
namespace {

using test::TestRegistry;

// Every test starts from the same six values in a registry of its own, so a test may change or add
// values without affecting the others.
class RegistryReaders : public ::testing::Test {
 protected:
  // The values are chosen by their size in bytes: "One" has 4, "Long" 10, "Count" 4, "Eight" 8 and
  // "None" 0. The empty name stores the key's default value. A failed ASSERT here keeps the test
  // body from running on half a registry.
  void SetUp() override {
    key = reg.Root() + u"\\Suite";
    ASSERT_TRUE(reg.SetString(key, u"One", u"x"));
    ASSERT_TRUE(reg.SetString(key, u"Long", u"abcd"));
    ASSERT_TRUE(reg.SetDword(key, u"Count", 4711));
    ASSERT_TRUE(reg.SetBinary(key, u"Eight", {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(reg.SetBinary(key, u"None", {}));
    ASSERT_TRUE(reg.SetString(key, u"", u"def"));
  }
  // Size works both ways: the caller passes the buffer's size in bytes and finds the value's size
  // there afterwards.
  int32_t Read(const std::u16string &k, const char16_t *name, void *data, uint32_t *size) {
    return ReadRegistryValue(RegistryRoot::LocalMachine, k.c_str(), name, data, size);
  }

  TestRegistry reg;
  // Path below HKEY_LOCAL_MACHINE, without a leading backslash, because KeyPaths shows that one is
  // refused.
  std::u16string key;
};

TEST_F(RegistryReaders, ByteSizesAsWindowsGivesThem) {
  struct Case {
    const char16_t *name;
    uint32_t bufferSize;
    int32_t result;
    uint32_t sizeAfter;
    std::vector<uint8_t> data;  // compared when the result is 0
  };
  // 234 is the answer when the buffer is too small, and size then tells what is needed: "Long"
  // with 4 bytes gives 10. A missing value gives 2 and leaves size as it was, here 16. For
  // "Count", 4711 is 0x1267, stored as 67 12 00 00.
  const Case cases[] = {
      {u"One", 4, 0, 4, {'x', 0, 0, 0}},  // one character and its terminator
      {u"One", 16, 0, 4, {'x', 0, 0, 0}},
      {u"Long", 4, 234, 10, {}},
      {u"Long", 10, 0, 10, {'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0}},
      {u"Long", 0, 234, 10, {}},
      {u"Count", 4, 0, 4, {0x67, 0x12, 0, 0}},
      {u"Count", 3, 234, 4, {}},
      {u"Eight", 4, 234, 8, {}},
      {u"None", 4, 0, 0, {}},
      {u"", 16, 0, 8, {'d', 0, 'e', 0, 'f', 0, 0, 0}},
      {u"Missing", 16, 2, 16, {}},
  };
  for (const auto &c : cases) {
    // Copies the UTF-16 name character by character into a narrow string, which is enough because
    // the names are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    uint8_t buf[32];
    // The fill byte marks what the reader did not touch. The buffer is larger than any expected
    // value, so buf[size] can be read after a success.
    std::memset(buf, 0xCC, sizeof buf);
    // A fresh copy, because the reader overwrites it and the table is const.
    uint32_t size = c.bufferSize;
    EXPECT_EQ(Read(key, c.name, buf, &size), c.result);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.result == 0) {
      EXPECT_EQ(std::vector<uint8_t>(buf, buf + size), c.data);
      EXPECT_EQ(buf[size], 0xCC) << "wrote past the value";
    } else {
      EXPECT_EQ(buf[0], 0xCC) << "a failed query wrote data";
    }
  }
}

TEST_F(RegistryReaders, SizeQueriesAndParameterChecks) {
  uint32_t size = 0;
  // A null buffer asks for the size alone and succeeds, unlike a real buffer of size 0, which
  // gives 234 in the table above.
  EXPECT_EQ(Read(key, u"Long", nullptr, &size), 0);
  EXPECT_EQ(size, 10u);
  uint8_t buf[4];
  // A buffer without a size is refused, since the reader could not know how much fits.
  EXPECT_EQ(Read(key, u"Long", buf, nullptr), platform::kErrorInvalidParameter);
}

TEST_F(RegistryReaders, Dword) {
  uint32_t value = 0;
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key.c_str(), u"Count", &value), 0);
  EXPECT_EQ(value, 4711u);
  // The type is not looked at: a four-byte string reads as well.
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key.c_str(), u"One", &value), 0);
  // "One" is stored as 78 00 00 00, which read as a dword is 0x78, the code of x.
  EXPECT_EQ(value, static_cast<uint32_t>('x'));
  // A marker: neither failing read below may change it, whether the value is too long for four
  // bytes or missing.
  value = 99;
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key.c_str(), u"Eight", &value), 234);
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key.c_str(), u"Nope", &value), 2);
  EXPECT_EQ(value, 99u);
}

TEST_F(RegistryReaders, KeyPaths) {
  uint32_t value = 0, size = 4;
  std::u16string upper = key;
  // Lower-case ASCII letters lie 32 above their capitals; other characters stay as they are.
  for (auto &ch : upper) ch = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
  EXPECT_EQ(Read(upper, u"COUNT", &value, &size), 0);
  // One trailing backslash is accepted. The assignment inside the argument sets size back to 4 for
  // each call, because the call before may have changed it.
  EXPECT_EQ(Read(key + u"\\", u"Count", &value, &(size = 4)), 0);
  // A missing key gives the same 2 as a missing value in an existing key.
  EXPECT_EQ(Read(reg.Root() + u"\\Other", u"Count", &value, &(size = 4)), 2);
  EXPECT_EQ(Read(u"\\" + key, u"Count", &value, &(size = 4)), platform::kErrorBadPathname);
  EXPECT_EQ(Read(reg.Root(), u"Count", &value, &(size = 4)), 2);  // the parent opens, has no value

  EXPECT_TRUE(platform::RegistryKeyOpens(key.c_str()));
  EXPECT_TRUE(platform::RegistryKeyOpens(reg.Root().c_str()));
  EXPECT_TRUE(platform::RegistryKeyOpens(u""));  // HKEY_LOCAL_MACHINE itself
  EXPECT_TRUE(platform::RegistryKeyOpens(nullptr));
  EXPECT_FALSE(platform::RegistryKeyOpens((key + u"\\Sub").c_str()));
  // The same path failed to open just before, so the next check shows that the failure is not
  // remembered and that a key without values opens.
  ASSERT_TRUE(reg.CreateKey(key + u"\\Sub"));
  EXPECT_TRUE(platform::RegistryKeyOpens((key + u"\\Sub").c_str()));
}

TEST_F(RegistryReaders, ChangesCountAtTheNextRead) {
  uint32_t value = 0;
  // Replaces the 4711 from SetUp, so reading 5 shows that the later write to the same name counts.
  ASSERT_TRUE(reg.SetDword(key, u"Count", 5));
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key.c_str(), u"Count", &value), 0);
  EXPECT_EQ(value, 5u);
}

// The registry file itself: only the POSIX build has one.
TEST(RegistryFile, MissingOrMalformedFileIsAnEmptyRegistry) {
  TestRegistry reg;
  if (reg.FilePath().empty()) GTEST_SKIP() << "the Windows build reads the real registry";
  // In order: an empty file, a wrong first line, a UTF-16 mark followed by half a character, and a
  // section without its closing bracket. The third needs its length given because the text holds a
  // zero byte.
  const std::string files[] = {
      "",
      "not a registry file\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n",
      std::string("\xFF\xFE\x00", 3),
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\n\"v\"=dword:1\n",
  };
  for (const auto &bytes : files) {
    ASSERT_TRUE(reg.WriteRawFile(bytes));
    uint32_t value = 7;
    // An unusable file looks like a missing value, not like an error of its own, and the caller's
    // variable keeps its 7.
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, u"A", u"v", &value), 2);
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(platform::RegistryKeyOpens(u""));
  }
  // UTF-16 with its byte-order mark, as regedit writes it.
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n[HKLM\\A]\r\n\"v\"=dword:9\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t ch : text) utf16 += static_cast<char>(ch & 0xFF), utf16 += static_cast<char>(ch >> 8);
  ASSERT_TRUE(reg.WriteRawFile(utf16));
  uint32_t value = 0;
  // The same registry object has just served four unusable files, so this also shows that a good
  // file is picked up afterwards.
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, u"A", u"v", &value), 0);
  EXPECT_EQ(value, 9u);
}

// The file is read again only when its stamp changed since a reading that
// stands for it: each change, one of the same size and time of the last
// write included, is seen at the next read.
TEST(RegistryFile, EachChangeIsSeenAtTheNextRead) {
  TestRegistry reg;
  if (reg.FilePath().empty()) GTEST_SKIP() << "the Windows build reads the real registry";
  const std::filesystem::path path(reg.FilePath());
  auto file = [](char digit) {
    return std::string("Windows Registry Editor Version 5.00\r\n[HKLM\\A]\r\n\"v\"=dword:0000000") + digit + "\r\n";
  };
  auto read = [] {
    uint32_t value = 0;
    return ReadRegistryDword(RegistryRoot::LocalMachine, u"A", u"v", &value) == 0 ? value : 99u;
  };
  for (const test::FileChange &c : test::SameSizeChanges()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test::WriteOldFile(path, file('1')));
    EXPECT_EQ(read(), 1u);
    EXPECT_EQ(read(), 1u);
    ASSERT_TRUE(c.change(path, file('2')));
    EXPECT_EQ(read(), 2u);
  }
  // Written a moment ago, then again in the same time step with the same size
  // and time: the first reading did not stand.
  ASSERT_TRUE(test::WriteBytes(path, file('3')));
  EXPECT_EQ(read(), 3u);
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  ASSERT_TRUE(test::WriteBytes(path, file('4')));
  ASSERT_TRUE(test::SetWriteTime(path, written));
  EXPECT_EQ(read(), 4u);
  // Deleted: an empty registry.
  ASSERT_TRUE(std::filesystem::remove(path, ec));
  EXPECT_EQ(read(), 99u);
}

}  // namespace
}  // namespace kelm
