// Result-code messages through the exported function of the staged library.
#include <gtest/gtest.h>

#include <string>

#include "api/export_table.h"
#include "staged_library.h"

namespace kelm::test {
namespace {

// Loads the staged library afresh for each test and calls its message function through a pointer
// taken from the bound export table. The tests fill a buffer with a marker value first, so that
// they can tell what the call wrote, cleared or left alone. Between them they cover codes with a
// message, codes without one, short buffers and unusable ones.
class ErrMsgText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fatal checks: when loading or binding fails, the test body does not run, so fn is never
    // called while null.
    ASSERT_TRUE(lib.loaded());
    ASSERT_EQ(BindExports(lib.module(), exports), nullptr);
    fn = exports.errMsgText;
  }
  // Reads up to the first zero, so the call under test must have terminated the buffer.
  std::u16string Text(const KELM_WCHAR *buf) { return reinterpret_cast<const char16_t *>(buf); }

  StagedLibrary lib;
  ExportTable exports;
  decltype(ExportTable::errMsgText) fn = nullptr;
};

struct MessageCase {
  int32_t code;
  const char16_t *message;
};

// Compared character by character: a changed wording or spelling in the library must be changed
// here too.
const MessageCase kMessages[] = {
    {EDBERR_NOTINITED, u"Not initialized."},
    {EDBERR_FAILED, u"Database is busy."},
    {EDBERR_ENTERDB_FAILED, u"Enter database failed."},
    {EDBERR_GETSOURCEID_FAILED, u"Getting the source id failed."},
    {EDBERR_GETTYPEID_FAILED, u"Getting the type id failed."},
    {EDBERR_INSERTEVENT_FAILED, u"Inserting event failed."},
    {EDBERR_INSERTPARAM_FAILED, u"Inserting parameter failed."},
    {EDBERR_VERSIONCHECK_FAILED, u"Versioncheck failed."},
    {EDBERR_CREATETABLES_FAILED, u"Creating tables failed."},
    {EDBERR_EXCEPTION_OCCURED, u"Exception occured."},
    {EDBERR_FUNCTIONSNOTFOUND, u"Functions not found."},
    {EDBERR_ALREADYINITED, u"Modul already initialized."},
    {EDBERR_DBLIBNOTFOUND, u"SQLite3.dll not found."},
    {EDBERR_NOT_SUPPORTED, u"Function is not supported."},
    {EDBERR_WRONG_PARAMS, u"Invalid parameteres submitted."},
    {EDBERR_LOADDATAFROMTXTRES, u"Unable to load data from txtres.dll."},
    {EDBERR_LOADDATAFROMKELMWININI, u"Unable to load data from kelmwin.ini."},
    {EDBERR_LOADSTRINGFAILED, u"Unable to load string from resource dll."},
    {EDBERR_CHECKLIMITSFAILED, u"Unable to check the limitations."},
    {EDBERR_NOWRITEACCESSTODB, u"No write access to database."},
};

TEST_F(ErrMsgText, EveryCodeWithAMessage) {
  for (const auto &c : kMessages) {
    KELM_WCHAR buf[64];
    // No element starts as zero, so the zero found at index 63 must come from the call. The
    // longest message has 40 characters, which puts that index well past any terminator.
    for (auto &ch : buf) ch = 0x7777;
    EXPECT_EQ(fn(c.code, buf, 64), 1) << c.code;
    EXPECT_EQ(Text(buf), c.message) << c.code;
    // The rest of the buffer is cleared, up to its size.
    EXPECT_EQ(buf[63], 0) << c.code;
  }
}

TEST_F(ErrMsgText, CodesWithoutMessageLeaveTheBufferAlone) {
  // Includes success, the unspecified error, the value just past EDBERR_NOWRITEACCESSTODB, and
  // negative numbers down to the smallest.
  const int32_t kNoMessage[] = {EDBERR_OK, EDBERR_UNSPECIFIED, EDBERR_NOWRITEACCESSTODB + 1, -1, 1000,
                                INT32_MIN};
  for (int32_t code : kNoMessage) {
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
    // A cut message still returns 1. Size 5 gives four characters, "Not ", with the zero at index
    // 4, and index 5 keeps its 'z'.
    EXPECT_EQ(fn(EDBERR_NOTINITED, buf, c.size), 1) << c.size;
    EXPECT_EQ(Text(buf), c.expected) << c.size;
    EXPECT_EQ(buf[c.size - 1], 0) << c.size;
    EXPECT_EQ(buf[c.size], u'z') << "wrote past the size " << c.size;
  }
}

TEST_F(ErrMsgText, NoBufferOrNoRoomWritesNothing) {
  EXPECT_EQ(fn(EDBERR_NOTINITED, nullptr, 10), 0);
  KELM_WCHAR buf[2] = {u'z', u'z'};
  EXPECT_EQ(fn(EDBERR_NOTINITED, buf, 0), 0);
  EXPECT_EQ(fn(EDBERR_NOTINITED, buf, -5), 0);
  EXPECT_EQ(buf[0], u'z');
}

}  // namespace
}  // namespace kelm::test
