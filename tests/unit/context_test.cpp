// The context functions linked into the test program: spec parsing, and Init
// when memory runs out (the sanitizer build checks that nothing is left).
#include "api/context.h"

#include <gtest/gtest.h>

#include <string>

#include "api/context_resources.h"
#include "platform/fail_points.h"
#include "support/context_inspection.h"

namespace kelm {
namespace {

TEST(MessageSourceSpec, Fields) {
  struct Case {
    std::u16string spec;
    std::u16string name, fileName;
    int32_t number;
  };
  const std::u16string n200(200, u'n');
  const Case cases[] = {
      {kBuiltInSourceSpec, u"EventViewer", u"evviewres.dll", 245},
      {u"Scan;kelmscanmsg.dll;1;", u"Scan", u"kelmscanmsg.dll", 1},
      {u"Scan;kelmscanmsg.dll;7", u"Scan", u"kelmscanmsg.dll", -1},  // no third ';'
      {u"Scan;kelmscanmsg.dll;;", u"Scan", u"kelmscanmsg.dll", 0},
      {u"Scan;kelmscanmsg.dll;x1;", u"Scan", u"kelmscanmsg.dll", 0},
      {u"Scan;kelmscanmsg.dll; -12x;", u"Scan", u"kelmscanmsg.dll", -12},
      {u"Scan;kelmscanmsg.dll;+5;", u"Scan", u"kelmscanmsg.dll", 5},
      {u"Scan;a.dll;3;b.dll;4;", u"Scan", u"a.dll", 3},
      {u"Scan;#DEF_FN_X;3;", u"Scan", u"#DEF_FN_X", 3},
      {u";a.dll;3;", u"", u"a.dll", 3},
      {u"Scan;;3;", u"Scan", u"", 3},
      {u"Scan;a.dll", u"Scan", u"", -1},
      {u"Scan", u"", u"", -1},
      {u"", u"", u"", -1},
      {u";;;", u"", u"", 0},
      {n200 + u";" + n200 + u";" + n200 + u"9;", std::u16string(127, u'n'),
       std::u16string(127, u'n'), 0},  // every field cut to 127; the number's digits were cut off
      {u"S;f;" + std::u16string(125, u' ') + u"42;", u"S", u"f", 42},  // 127 characters
      {u"S;f;" + std::u16string(126, u' ') + u"42;", u"S", u"f", 4},   // 128: cut
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.spec.substr(0, 60)));
    MessageSourceSpec spec;
    for (auto &ch : spec.fileName) ch = u'#';
    ParseMessageSourceSpec(c.spec.c_str(), &spec);
    EXPECT_EQ(std::u16string(spec.name), c.name);
    EXPECT_EQ(std::u16string(spec.fileName), c.fileName);
    EXPECT_EQ(spec.number, c.number);
    EXPECT_EQ(spec.fileName[kSpecFieldChars], u'#') << "wrote past the field";
  }
  MessageSourceSpec spec;
  ParseMessageSourceSpec(nullptr, &spec);
  EXPECT_EQ(spec.number, -1);
  EXPECT_EQ(spec.name[0], 0);
}

// Init's two allocations: the record and its format buffer. The test program
// has no text table beside it, so Init succeeds with the defaults otherwise.
TEST(ContextInit, OutOfMemoryLeavesNothing) {
  for (int nth : {1, 2}) {
    EvtLogContext *ctx = nullptr;
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    EXPECT_EQ(KelmEvtLog_Init(&ctx, 1, 0), EDBERR_UNSPECIFIED) << nth;
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    EXPECT_EQ(ctx, nullptr);
  }
  EvtLogContext *ctx = nullptr;
  platform::ArmFailPoint(platform::FailPoint::Allocation, 3, true);  // everything after
  EXPECT_EQ(KelmEvtLog_Init(&ctx, 1, 0), EDBERR_OK);  // no table: the defaults
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::u16string(test::SettingsOf(ctx).iniFileName), u"kelmwin.ini");
  EXPECT_EQ(KelmEvtLog_Done(&ctx), EDBERR_OK);
  EXPECT_EQ(ctx, nullptr);
}

TEST(ContextInit, LegacyContextIsNoneAtFirst) { EXPECT_EQ(legacyContext, nullptr); }

}  // namespace
}  // namespace kelm
