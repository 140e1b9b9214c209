// Result-code messages through the exported function of the staged library.
#include <gtest/gtest.h>

#include <string>

#include "api/export_table.h"
#include "staged_library.h"

namespace kelm::test {
namespace {

class ErrMsgText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded());
    ASSERT_EQ(BindExports(lib.module(), exports), nullptr);
    fn = exports.errMsgText;
  }
  std::u16string Text(const KELM_WCHAR *buf) { return reinterpret_cast<const char16_t *>(buf); }

  StagedLibrary lib;
  ExportTable exports;
  decltype(ExportTable::errMsgText) fn = nullptr;
};

struct MessageCase {
  int32_t code;
  const char16_t *message;
};

const MessageCase kMessages[] = {
    {1, u"Not initialized."},
    {3, u"Database is busy."},
    {4, u"Enter database failed."},
    {5, u"Getting the source id failed."},
    {6, u"Getting the type id failed."},
    {7, u"Inserting event failed."},
    {8, u"Inserting parameter failed."},
    {9, u"Versioncheck failed."},
    {10, u"Creating tables failed."},
    {11, u"Exception occured."},
    {12, u"Functions not found."},
    {13, u"Modul already initialized."},
    {14, u"SQLite3.dll not found."},
    {15, u"Function is not supported."},
    {16, u"Invalid parameteres submitted."},
    {17, u"Unable to load data from txtres.dll."},
    {18, u"Unable to load data from kelmwin.ini."},
    {19, u"Unable to load string from resource dll."},
    {20, u"Unable to check the limitations."},
    {21, u"No write access to database."},
};

TEST_F(ErrMsgText, EveryCodeWithAMessage) {
  for (const auto &c : kMessages) {
    KELM_WCHAR buf[64];
    for (auto &ch : buf) ch = 0x7777;
    EXPECT_EQ(fn(c.code, buf, 64), 1) << c.code;
    EXPECT_EQ(Text(buf), c.message) << c.code;
    // The rest of the buffer is cleared, up to its size.
    EXPECT_EQ(buf[63], 0) << c.code;
  }
}

TEST_F(ErrMsgText, CodesWithoutMessageLeaveTheBufferAlone) {
  for (int32_t code : {0, 2, 22, -1, 1000, INT32_MIN}) {
    KELM_WCHAR buf[8];
    for (auto &ch : buf) ch = u'z';
    EXPECT_EQ(fn(code, buf, 8), 0) << code;
    for (auto ch : buf) EXPECT_EQ(ch, u'z') << code;
  }
}

TEST_F(ErrMsgText, Truncation) {
  struct Case {
    int32_t size;
    const char16_t *expected;
  };
  // "Not initialized." has 16 characters.
  const Case cases[] = {
      {1, u""}, {2, u"N"}, {5, u"Not "}, {16, u"Not initialized"}, {17, u"Not initialized."},
  };
  for (const auto &c : cases) {
    KELM_WCHAR buf[20];
    for (auto &ch : buf) ch = u'z';
    EXPECT_EQ(fn(1, buf, c.size), 1) << c.size;
    EXPECT_EQ(Text(buf), c.expected) << c.size;
    EXPECT_EQ(buf[c.size - 1], 0) << c.size;
    EXPECT_EQ(buf[c.size], u'z') << "wrote past the size " << c.size;
  }
}

TEST_F(ErrMsgText, NoBufferOrNoRoomWritesNothing) {
  EXPECT_EQ(fn(1, nullptr, 10), 0);
  KELM_WCHAR buf[2] = {u'z', u'z'};
  EXPECT_EQ(fn(1, buf, 0), 0);
  EXPECT_EQ(fn(1, buf, -5), 0);
  EXPECT_EQ(buf[0], u'z');
}

}  // namespace
}  // namespace kelm::test
