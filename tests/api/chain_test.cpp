// The chain of events through the exports: synchronous, asynchronous and
// legacy writes, the rules' removals, a restart and seals with the key made
// at setup, all verified intact by the verifier reading through a context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/record.h"
#include "chain/seal_key.h"
#include "chain_check.h"
#include "event_log.h"

namespace kelm::test {
namespace {

class ChainThroughExports : public EventLogTest {
 public:
  void TearDown() override {
    EXPECT_EQ(api.dbClose(), EDBERR_OK);  // the legacy shared context
    EventLogTest::TearDown();
  }
  // Events of every way of writing: synchronous, asynchronous (stored by the
  // writer as it closes), legacy.
  void WriteEveryWay(int rounds) {
    EvtLogContext *sync = Open(100);
    EvtLogContext *async = Open(100, 1);
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(async, nullptr);
    for (int i = 0; i < rounds; ++i) {
      const std::u16string n = Utf8ToUtf16(std::to_string(i));
      ASSERT_EQ(Write(sync, 0, 3, 7, 901, (u"C:\\it's " + n).c_str(), u"7"), EDBERR_OK);
      ASSERT_EQ(Write(async, 0, 1, 1, 902, u"x", n.c_str(), 12), EDBERR_OK);
      ASSERT_EQ(LegacyWrite(245, 1, (u"C:\\" + n).c_str()), EDBERR_OK);
    }
    CloseEarly(async);
    CloseEarly(sync);
  }
  chain::VerifyReport Verify(const chain::VerifyOptions &options = {}) {
    EvtLogContext *reader = Open(100);
    return reader ? VerifyChainOf(api, reader, options) : chain::VerifyReport{};
  }
};

TEST_F(ChainThroughExports, EveryWayOfWritingTheRulesAndARestartVerifyIntact) {
  WriteLimits(0);
  WriteEveryWay(20);
  chain::VerifyReport r = Verify();
  EXPECT_EQ(ChainProblems(r), std::vector<std::string>{});
  EXPECT_EQ(r.chainedEvents, 60);
  EXPECT_EQ(r.events, 60);

  // The rules' removals, then a restart of the writers.
  EvtLogContext *c = Open(100);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Exec(c, u"remove events:3;5;7;"), EDBERR_OK);
  WriteLimits(2, 40);
  ASSERT_EQ(Exec(c, u"check limits"), EDBERR_OK);
  CloseEarly(c);
  WriteEveryWay(5);
  r = Verify();
  EXPECT_EQ(ChainProblems(r), std::vector<std::string>{});
  // 3 by id and 17 by the count limit of the 60, then one for each of the
  // 15 written after.
  EXPECT_EQ(r.removedByRules, 35);
  EXPECT_EQ(r.chainedEvents, 40);
  EXPECT_EQ(r.events, 40);
}

// With the key made at setup, the library seals as it writes; the first
// key checks every seal, and the key file holds the next key only.
TEST_F(ChainThroughExports, TheLibrarySealsWithTheKeyOfTheKeyFile) {
  WriteLimits(0);
  {
    EvtLogContext *c = Open(100);  // makes the file
    ASSERT_NE(c, nullptr);
    CloseEarly(c);
  }
  std::string firstKey, id;
  ASSERT_EQ(chain::InitSealKey(DbPath().c_str(), false, &firstKey, &id), chain::SealInitResult::kDone);
  WriteEveryWay(3);
  chain::VerifyOptions options;
  options.haveKey = true;
  ASSERT_TRUE(chain::FromHex(firstKey, options.firstKey.data(), options.firstKey.size()));
  chain::SealKey next;
  ASSERT_TRUE(chain::ReadSealKey(DbPath().c_str(), next));
  options.haveKeyFile = true;
  options.keyFileNext = next.number;
  options.keyFileId = next.id;
  const chain::VerifyReport r = Verify(options);
  EXPECT_EQ(ChainProblems(r), std::vector<std::string>{});
  EXPECT_TRUE(r.sealsChecked);
  EXPECT_EQ(r.lastSealNumber, next.number - 1);
  EXPECT_EQ(r.keyId, id);
}

}  // namespace
}  // namespace kelm::test
