// The verifier and the keys of the seals: a new key made after seals of an
// earlier one (seal init --force) begins its own numbers, its seals are
// proven by its key and the earlier ones are a note; with the earlier key
// the seals of the new one leave what they cover unproven.
#include <gtest/gtest.h>

#include <string>

#include "chain/record.h"
#include "chain/seal_key.h"
#include "chain/verify.h"
#include "db/chain.h"
#include "db/storage.h"
#include "event_db.h"

namespace kelm {
namespace {

using chain::FindingKind;
using chain::Verdict;

bool RunOnDatabase(void *self, const WChar *sql, chain::ChainRowCallback row, void *data) {
  return ExecuteStatement(static_cast<EvtDatabase *>(self), sql, row, data);
}

class ChainKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.ready()); }

  bool Store() {
    return file_.Entered([&](EvtDatabase *db) {
      return StoreEvent(db, 245, 0, 3, 2, 100, 1000, u"a|b|", true) == Outcome::kOk;
    });
  }
  // A write, and a seal of what it left unsealed (the first write after a
  // new key seals by itself).
  void StoreSealed() {
    ASSERT_TRUE(Store());
    Seal();
  }
  bool Seal() {
    return file_.Entered([&](EvtDatabase *db) {
      if (!BeginTransaction(db)) return false;
      const bool sealed = SealNow(db);
      return EndTransaction(db, true) && sealed;
    });
  }
  // A new first key; its hexadecimal digits.
  std::string NewKey() {
    std::string key, id;
    EXPECT_EQ(chain::InitSealKey(file_.file().c_str(), true, &key, &id), chain::SealInitResult::kDone);
    return key;
  }
  chain::VerifyReport Verify(const std::string &key) {
    chain::VerifyOptions o;
    o.haveKey = true;
    EXPECT_TRUE(chain::FromHex(key, o.firstKey.data(), o.firstKey.size()));
    chain::VerifyReport report;
    test::Printed([&] {
      report = file_.Entered([&](EvtDatabase *db) { return chain::VerifyChain({RunOnDatabase, db}, o); });
    });
    return report;
  }
  static size_t Count(const chain::VerifyReport &r, FindingKind kind) {
    size_t n = 0;
    for (const chain::Finding &f : r.findings) n += f.kind == kind;
    return n;
  }

  test::EventDbFile file_{u"chainkeys"};
};

TEST_F(ChainKeys, ANewKeyBeginsItsOwnSeals) {
  const std::string earlier = NewKey();
  StoreSealed();
  StoreSealed();
  ASSERT_EQ(file_.Value("select count(*) from EventChain where Kind = 4;"), "2");
  const std::string later = NewKey();
  StoreSealed();  // seal 1 of the new key, after seal 2 of the earlier one
  ASSERT_EQ(file_.Value("select count(*) from EventChain where Kind = 4;"), "3");

  const chain::VerifyReport withLater = Verify(later);
  EXPECT_EQ(withLater.tamperings, 0u);
  EXPECT_EQ(Count(withLater, FindingKind::kEarlierKey), 1u);
  EXPECT_EQ(Count(withLater, FindingKind::kWrongKey), 0u);
  EXPECT_TRUE(withLater.sealsChecked);
  EXPECT_EQ(withLater.lastSealNumber, 1);
  EXPECT_EQ(withLater.verdict, Verdict::kIntact);

  const chain::VerifyReport withEarlier = Verify(earlier);
  EXPECT_EQ(withEarlier.tamperings, 0u);
  EXPECT_EQ(Count(withEarlier, FindingKind::kWrongKey), 1u);
  EXPECT_TRUE(withEarlier.sealsChecked);
  EXPECT_EQ(withEarlier.verdict, Verdict::kCannotTell);

  // A seal of the new key numbered as if it were the earlier key's next one
  // is no longer in its place.
  ASSERT_TRUE(file_.Exec("update EventChain set Detail = replace(Detail, 'number=1;', 'number=3;') "
                         "where Seq = (select max(Seq) from EventChain);"));
  EXPECT_GT(Verify(later).tamperings, 0u);
}

TEST_F(ChainKeys, AKeyOfNoSealIsAWrongKey) {
  NewKey();
  StoreSealed();
  const chain::VerifyReport r = Verify(std::string(64, '7'));
  EXPECT_EQ(Count(r, FindingKind::kWrongKey), 1u);
  EXPECT_FALSE(r.sealsChecked);
  EXPECT_EQ(r.verdict, Verdict::kCannotTell);
}

}  // namespace
}  // namespace kelm
