// The chain of events on the write side and the verifier's core: links
// committed with their events or not at all, the events of an earlier
// writer, the rules' removals, the seals and the evolution of their key,
// and the tamperings the verifier names.
#include "db/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "chain/record.h"
#include "chain/seal_key.h"
#include "chain/verify.h"
#include "db/storage.h"
#include "event_db.h"
#include "platform/clock.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace kelm {
namespace {

using chain::FindingKind;
using chain::Verdict;
namespace fs = std::filesystem;

bool RunOnDatabase(void *self, const WChar *sql, chain::ChainRowCallback row, void *data) {
  return ExecuteStatement(static_cast<EvtDatabase *>(self), sql, row, data);
}

// A finding as the cases compare it: its kind and event id.
using Named = std::pair<FindingKind, int64_t>;

class Chain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.ready()); }
  void TearDown() override { platform::ArmFailPoint(platform::FailPoint::Digest, 0); }

  // One event in a transaction of its own, in an entry of its own.
  bool Store(const std::u16string &params = u"a|b|", int64_t date = 1000) {
    return file_.Entered([&](EvtDatabase *db) {
      return StoreEvent(db, 245, 0, 3, 2, 100, date, params.c_str(), true) == Outcome::kOk;
    });
  }
  void StoreSeveral(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(Store(u"v" + Utf8ToUtf16(std::to_string(i)) + u"|x'y|", 1000 + i));
  }

  chain::VerifyReport Verify(const chain::VerifyOptions &options = {}) {
    chain::VerifyReport report;
    test::Printed([&] {
      report = file_.Entered([&](EvtDatabase *db) { return chain::VerifyChain({RunOnDatabase, db}, options); });
    });
    return report;
  }
  chain::VerifyOptions WithKey() const {
    chain::VerifyOptions o;
    o.haveKey = true;
    EXPECT_TRUE(chain::FromHex(firstKey_, o.firstKey.data(), o.firstKey.size()));
    return o;
  }
  static std::vector<Named> Named_(const chain::VerifyReport &r, bool notes = false) {
    std::vector<Named> out;
    for (const chain::Finding &f : r.findings)
      if (notes || chain::IsTampering(f.kind) || chain::IsCannotTell(f.kind)) out.push_back({f.kind, f.eventId});
    return out;
  }

  void InitKey() {
    ASSERT_EQ(chain::InitSealKey(file_.file().c_str(), false, &firstKey_, &keyId_), chain::SealInitResult::kDone);
  }
  bool SealInOwnTransaction(bool commit) {
    return file_.Entered([&](EvtDatabase *db) {
      if (!BeginTransaction(db)) return false;
      const bool sealed = SealNow(db);
      return EndTransaction(db, commit) && sealed;
    });
  }

  test::EventDbFile file_{u"chain"};
  std::string firstKey_, keyId_;
};

TEST_F(Chain, EveryStoredEventHasItsLinkAndTheChainVerifiesIntact) {
  StoreSeveral(4);
  ASSERT_TRUE(Store(u"32|0|-1|"));  // values that read like numbers are text all the same
  // Values that the engine does not give back as they were given: a lone
  // surrogate, U+FFFE and U+FFFF come back as U+FFFD.
  ASSERT_TRUE(Store(u"a\xD800" u"b|\xFFFE\xFFFF|\xD83D\xDE00|"));
  EXPECT_EQ(file_.Count("EventChain"), 7);  // the start and one run of one event per write
  EXPECT_EQ(file_.Value("select Kind || ':' || ifnull(EventId, '') from EventChain where Seq = 1;"), "1:");
  EXPECT_EQ(file_.Value("select Kind || ':' || EventId || '-' || LastId from EventChain where Seq = 7;"), "2:6-6");
  const chain::VerifyReport r = Verify();
  EXPECT_EQ(Named_(r, true), std::vector<Named>{});
  EXPECT_EQ(r.chainedEvents, 6);
  EXPECT_EQ(r.events, 6);
  // Without a key nothing is sealed: intact as far as the links tell.
  EXPECT_EQ(r.verdict, Verdict::kIntactUnsealedTail);
}

// A failing insert of the link (made real by a trigger) fails the event:
// neither its rows nor its link stay.
TEST_F(Chain, AnEventAndItsLinkAreCommittedTogetherOrNotAtAll) {
  ASSERT_TRUE(Store());
  ASSERT_TRUE(file_.Exec("create trigger NoLinks before insert on EventChain begin select raise(abort, 'no'); end;"));
  EXPECT_FALSE(Store());
  EXPECT_EQ(file_.Count("Events"), 1);
  EXPECT_EQ(file_.Count("Params"), 2);
  ASSERT_TRUE(file_.Exec("drop trigger NoLinks;"));
  ASSERT_TRUE(Store());
  EXPECT_EQ(Named_(Verify()), std::vector<Named>{});
}

// Without the system's hash the write goes on, the record is stored
// unlinked and the verifier cannot tell for that event; the chain goes on
// around it.
TEST_F(Chain, AnEventStoredWithoutTheHashIsStoredAndNamedUnlinked) {
  ASSERT_TRUE(Store());
  platform::ArmFailPoint(platform::FailPoint::Digest, 1);
  ASSERT_TRUE(Store());
  platform::ArmFailPoint(platform::FailPoint::Digest, 0);
  ASSERT_TRUE(Store());
  EXPECT_EQ(file_.Count("Events"), 3);
  const chain::VerifyReport r = Verify();
  EXPECT_EQ(Named_(r), (std::vector<Named>{{FindingKind::kUnlinked, 2}}));
  EXPECT_EQ(r.verdict, Verdict::kCannotTell);
}

// A second database object (as another process would) writes runs of
// several events between this object's writes: each reads the head again
// and goes on from the other's last event, with nothing named unchained.
TEST_F(Chain, WritersTakingTurnsGoOnFromEachOthersHead) {
  test::BoundDatabase other(fs::path(file_.file()));
  ASSERT_TRUE(other.bound());
  for (int turn = 0; turn < 3; ++turn) {
    ASSERT_TRUE(Store());
    DatabaseEntry entry(other.get());
    ASSERT_TRUE(entry.entered());
    ASSERT_TRUE(BeginLimitedTransaction(other.get(), RetentionSettings{}));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(StoreEvent(other.get(), 245, 0, 3, 2, 100, 2000, u"o|", false), Outcome::kOk);
    ASSERT_TRUE(CommitLimitedTransaction(other.get(), true));
  }
  ASSERT_TRUE(Store());
  EXPECT_EQ(file_.Number("select count(*) from EventChain where Kind = 1;"), 1);  // the first only
  const chain::VerifyReport r = Verify();
  EXPECT_EQ(Named_(r), std::vector<Named>{});
  EXPECT_EQ(r.chainedEvents, 13);
}

// Events of a writer without the chain, before it began and between its
// events, are named unchained, not tampering.
TEST_F(Chain, EventsOfAWriterWithoutTheChainAreUnchained) {
  file_.AddEvents(1, {10, 20});
  ASSERT_TRUE(Store());  // id 3
  file_.AddEvents(4, {30});
  ASSERT_TRUE(Store());  // id 5
  const chain::VerifyReport r = Verify();
  EXPECT_EQ(Named_(r), (std::vector<Named>{{FindingKind::kUnchained, 1}, {FindingKind::kUnchained, 2},
                                           {FindingKind::kUnchained, 4}}));
  EXPECT_EQ(r.unchainedEvents, 3);
  EXPECT_EQ(r.tamperings, 0u);
}

// Each tampering of the table, made with SQL beside the library, is named
// with the event it concerns.
TEST_F(Chain, EachTamperingIsNamed) {
  struct Case {
    const char *what;
    std::string sql;
    std::vector<Named> found;
  };
  const std::vector<Case> cases = {
      {"a parameter changed", "update Params set Value = 'z' where EventId = 2 and SortNumber = 1;",
       {{FindingKind::kChanged, 2}}},
      {"a date changed", "update Events set Date = 5 where EventsId = 3;", {{FindingKind::kChanged, 3}}},
      {"a middle event deleted", "delete from Events where EventsId = 2;", {{FindingKind::kRemoved, 2}}},
      {"the newest deleted", "delete from Events where EventsId = 10;", {{FindingKind::kRemoved, 10}}},
      {"an event added after the newest", "insert into Events values (11, 245, 1, 2, 1000, 100);",
       {{FindingKind::kUnchained, 11}}},
      {"an event inserted among them", "insert into Events values (7, 245, 1, 2, 1000, 100);",
       {{FindingKind::kInserted, 7}}},
      {"two events swapped",
       "update Events set Msg = 7 where EventsId = 1; update Events set Msg = 100 where EventsId = 2;"
       "update Events set Msg = 100 where EventsId = 1;"
       "update Params set Value = case Value when 'v0' then 'v1' when 'v1' then 'v0' else Value end;",
       {{FindingKind::kChanged, 1}, {FindingKind::kChanged, 2}}},
      {"a link of the chain edited", "update EventChain set Link = lower(hex(randomblob(32))) where EventId = 3;",
       {{FindingKind::kChainEdited, 3}}},
      {"a record of the chain deleted", "delete from EventChain where EventId = 3;",
       {{FindingKind::kChainEdited, 0}, {FindingKind::kInserted, 3}}},
      {"a removal by a rule forged",
       "delete from Events where EventsId = 2; insert into EventChain (Seq, Kind, Detail, Link) select max(Seq) + 1, 3, "
       "'rule=remove;ids=2,;', lower(hex(randomblob(32))) from EventChain;",
       {{FindingKind::kChainEdited, 0}, {FindingKind::kRemoved, 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params; delete from EventChain;"));
    file_.db()->chain.known = false;  // the chain went with the tables
    // Events 1 to 4 and 10, and between them 9, of a writer without the
    // chain, gone again: a gap among the chained ids.
    StoreSeveral(4);
    file_.AddEvents(9, {1000});
    ASSERT_TRUE(Store());
    ASSERT_TRUE(file_.Exec("delete from Events where EventsId = 9;"));
    ASSERT_EQ(Named_(Verify()), std::vector<Named>{});
    ASSERT_TRUE(file_.Exec(c.sql));
    const chain::VerifyReport r = Verify();
    EXPECT_EQ(Named_(r), c.found);
    const bool tampered = std::any_of(c.found.begin(), c.found.end(), [](const Named &n) {
      return chain::IsTampering(n.first);
    });
    EXPECT_EQ(r.verdict, tampered ? Verdict::kTampered : Verdict::kCannotTell);
  }
}

// The rules' deletions are recorded in the chain: what they removed is
// named as removed by its rule, and the rest verifies intact.
TEST_F(Chain, TheRulesRemovalsVerifyClean) {
  StoreSeveral(6);  // dates 1000..1005
  std::string printed;
  ASSERT_TRUE(file_.CheckLimitsWith(2, 4, 0, &printed));  // ids 1, 2 go
  ASSERT_TRUE(file_.Entered([&](EvtDatabase *db) { return RemoveEvents(db, u"4;99;"); }));
  ASSERT_TRUE(file_.Entered([&](EvtDatabase *db) { return VacuumDatabase(db); }));
  ASSERT_TRUE(file_.CheckLimitsWith(1, 0, 1, &printed));  // a day: every event of 1970 goes
  ASSERT_TRUE(Store(u"kept|", platform::CurrentTimeSeconds()));
  const chain::VerifyReport r = Verify();
  EXPECT_EQ(Named_(r), std::vector<Named>{});
  EXPECT_EQ(r.removedByRules, 6);
  EXPECT_EQ(r.chainedEvents, 1);
  EXPECT_EQ(file_.Value("select group_concat(Detail, ' ') from EventChain where Kind = 3;").find("rule=count;"), 0u);
  EXPECT_NE(file_.Value("select group_concat(Detail, ' ') from EventChain where Kind = 3;").find("rule=remove;"),
            std::string::npos);
  EXPECT_NE(file_.Value("select Detail from EventChain where Kind = 3 and Detail like 'rule=remove;%';").find("ids=4,;"),
            std::string::npos);
}

// Once the rules have removed enough events, the chain's oldest records
// whose events are all gone are pruned under a record that keeps the link
// and the seal number to go on from: the chain stays bounded and verifies
// intact, its seals too.
TEST_F(Chain, ThePrefixOfRemovedEventsIsPrunedAndTheRestVerifies) {
  InitKey();
  for (int batch = 0; batch < 12; ++batch)
    ASSERT_TRUE(file_.Entered([&](EvtDatabase *db) {
      if (!BeginLimitedTransaction(db, RetentionSettings{})) return false;
      for (int i = 0; i < 100; ++i)
        if (StoreEvent(db, 245, 0, 3, 2, 100, 1000 + 100 * batch + i, u"p|", false) != Outcome::kOk) return false;
      return CommitLimitedTransaction(db, true);
    }));
  ASSERT_TRUE(SealInOwnTransaction(true));
  const int64_t records = file_.Count("EventChain");
  std::string printed;
  ASSERT_TRUE(file_.CheckLimitsWith(2, 150, 0, &printed));  // ids 1 to 1050 go
  EXPECT_EQ(file_.Count("Events"), 150);
  EXPECT_EQ(file_.Number("select count(*) from EventChain where Kind = 5;"), 1);
  // Gone: the start record, the first seal and the ten runs of ids 1 to 1000.
  EXPECT_EQ(file_.Count("EventChain"), records + 2 - 12);
  const chain::VerifyReport r = Verify(WithKey());
  EXPECT_EQ(Named_(r), std::vector<Named>{});
  EXPECT_TRUE(r.sealsChecked);
  EXPECT_EQ(r.removedByRules, 50);  // 1001 to 1050, of the run that stays
  EXPECT_EQ(r.chainedEvents, 150);
}

// Seal init keeps k_1 and the number 1, never k_0; each seal evolves the
// key one way, k_0 derives every one of them, and the verifier with k_0
// finds the seals good.
TEST_F(Chain, SealsEvolveTheKeyWhichTheFirstKeyDerives) {
  StoreSeveral(1);
  InitKey();
  chain::SealKey key;
  ASSERT_TRUE(chain::ReadSealKey(file_.file().c_str(), key));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(chain::SealKeyPath(file_.file().c_str()).c_str(), text));
  EXPECT_EQ(text.find(firstKey_), std::string::npos);
  EXPECT_EQ(key.number, 1);
  EXPECT_EQ(key.id, keyId_);
  chain::Digest first{}, derived{};
  ASSERT_TRUE(chain::FromHex(firstKey_, first.data(), first.size()));
  ASSERT_TRUE(chain::DeriveKey(first, 1, derived));
  EXPECT_EQ(derived, key.key);

  ASSERT_TRUE(Store());  // the first write after setup seals at once
  ASSERT_TRUE(Store());
  ASSERT_TRUE(SealInOwnTransaction(true));
  ASSERT_TRUE(chain::ReadSealKey(file_.file().c_str(), key));
  EXPECT_EQ(key.number, 3);
  ASSERT_TRUE(chain::DeriveKey(first, 3, derived));
  EXPECT_EQ(derived, key.key);
  EXPECT_EQ(chain::InitSealKey(file_.file().c_str(), false, nullptr, nullptr),
            chain::SealInitResult::kKeyFileExists);

  chain::VerifyReport r = Verify(WithKey());
  EXPECT_EQ(Named_(r, true), std::vector<Named>{});
  EXPECT_TRUE(r.sealsChecked);
  EXPECT_EQ(r.lastSealNumber, 2);
  EXPECT_EQ(r.verdict, Verdict::kIntact);
  ASSERT_TRUE(Store());
  r = Verify(WithKey());
  EXPECT_EQ(r.verdict, Verdict::kIntactUnsealedTail);
  EXPECT_EQ(r.unsealedEvents, 1);

  // Any other key is told apart from the seals' by its id.
  chain::VerifyOptions other = WithKey();
  other.firstKey[0] ^= 1;
  EXPECT_EQ(Named_(Verify(other)), (std::vector<Named>{{FindingKind::kWrongKey, 0}}));
}

// A writer's batch is one record however many events it holds: a seal is
// due by the events as well, so that large batches do not leave a long
// tail unsealed.
TEST_F(Chain, ALargeBatchIsSealedByItsEvents) {
  InitKey();
  ASSERT_TRUE(Store());  // the first write after setup: seal 1
  const auto batch = [&](int events) {
    return file_.Entered([&](EvtDatabase *db) {
      if (!BeginTransaction(db)) return false;
      for (int i = 0; i < events; ++i)
        if (StoreEvent(db, 245, 0, 3, 2, 100, 2000 + i, u"b|", false, false) != Outcome::kOk) return false;
      if (!FlushEventRun(db)) return false;
      SealIfDue(db);
      return EndTransaction(db, true);
    });
  };
  chain::SealKey key;
  ASSERT_TRUE(batch(static_cast<int>(kSealEveryEvents) - 2));
  ASSERT_TRUE(chain::ReadSealKey(file_.file().c_str(), key));
  EXPECT_EQ(key.number, 2);  // not yet due: two records, fewer events than the interval
  ASSERT_TRUE(batch(2));
  ASSERT_TRUE(chain::ReadSealKey(file_.file().c_str(), key));
  EXPECT_EQ(key.number, 3);  // the interval's events are in: seal 2
  const chain::VerifyReport r = Verify(WithKey());
  EXPECT_EQ(r.verdict, Verdict::kIntact);
  EXPECT_EQ(r.lastSealNumber, 2);
}

// A seal whose transaction does not commit (as a crash between the key
// file and the commit) leaves a gap in the numbers: noted, not tampering.
TEST_F(Chain, ASealThatIsNotCommittedLeavesAGapOnly) {
  InitKey();
  ASSERT_TRUE(Store());  // seal 1
  ASSERT_TRUE(Store());
  ASSERT_TRUE(SealInOwnTransaction(false));  // seal 2 made, rolled back
  ASSERT_TRUE(Store());
  ASSERT_TRUE(SealInOwnTransaction(true));  // seal 3
  const chain::VerifyReport r = Verify(WithKey());
  EXPECT_EQ(Named_(r, true), (std::vector<Named>{{FindingKind::kSealGap, 0}}));
  EXPECT_EQ(r.verdict, Verdict::kIntact);
  EXPECT_EQ(r.lastSealNumber, 3);
}

// What a seal covers cannot be changed and the links made again without
// the key: the seal's MAC then fails.
TEST_F(Chain, EventsRelinkedUnderASealFailTheSeal) {
  InitKey();
  StoreSeveral(3);
  ASSERT_TRUE(SealInOwnTransaction(true));
  ASSERT_TRUE(file_.Exec("update Params set Value = 'forged' where EventId = 2 and SortNumber = 0;"));
  // Relink from the changed event on, as an intruder without the key can.
  chain::Digest previous{};
  const auto rows = file_.Query(
      "select Seq, Kind, ifnull(Detail, ''), ifnull(EventId, 0), ifnull(LastId, 0) from EventChain order by Seq;");
  for (const auto &row : rows) {
    const int64_t seq = std::stoll(row[0]);
    const auto kind = static_cast<chain::RecordKind>(std::stoi(row[1]));
    std::string content, kept;
    if (kind == chain::RecordKind::kEvents) {
      std::string digests;
      for (int64_t id = std::stoll(row[3]); id <= std::stoll(row[4]); ++id) {
        const std::string ids = std::to_string(id);
        chain::StoredEvent e{chain::StoredValue::Integer(id),
                             chain::StoredValue::Integer(std::stoll(file_.Value("select Date from Events where EventsId = " + ids + ";"))),
                             chain::StoredValue::Integer(245), chain::StoredValue::Integer(2),
                             chain::StoredValue::Integer(3),   chain::StoredValue::Integer(100), {}};
        for (const auto &p : file_.Query("select SortNumber, Value from Params where EventId = " + ids + " order by SortNumber;"))
          e.params.push_back({chain::StoredValue::Integer(std::stoll(p[0])), chain::StoredValue::Text(p[1])});
        chain::Digest d;
        ASSERT_TRUE(chain::EventDigest(e, d));
        digests.append(reinterpret_cast<const char *>(d.data()), d.size());
        kept += chain::Hex(d.data(), chain::kKeptDigestBytes);
      }
      content = chain::RunContent(seq, std::stoll(row[3]), std::stoll(row[4]), row[2], digests);
    } else {
      content = chain::DetailContent(seq, row[2]);
    }
    chain::Digest link;
    ASSERT_TRUE(chain::NextLink(previous, kind, content, link));
    ASSERT_TRUE(file_.Exec("update EventChain set Link = '" + chain::Hex(link) + "'" +
                           (kept.empty() ? std::string() : ", Digests = '" + kept + "'") + " where Seq = " + row[0] + ";"));
    previous = link;
  }
  EXPECT_EQ(Named_(Verify()), std::vector<Named>{});  // the links alone cannot tell
  const chain::VerifyReport r = Verify(WithKey());
  ASSERT_EQ(Named_(r).size(), 1u);
  EXPECT_EQ(Named_(r)[0].first, FindingKind::kSealInvalid);
  EXPECT_EQ(r.verdict, Verdict::kTampered);
}

// The key file: never k_0, and readable only by those who may write the
// database.
TEST_F(Chain, TheKeyFileIsForTheDatabasesWritersOnly) {
  if (platform::PathSeparator() == u'\\') GTEST_SKIP() << "on Windows the key file has an ACL, not mode bits";
  const fs::path database(file_.file()), key(chain::SealKeyPath(file_.file().c_str()));
  const auto modeOf = [](const fs::path &p) { return static_cast<int>(fs::status(p).permissions() & fs::perms::mask); };
  fs::permissions(database, static_cast<fs::perms>(0620));
  InitKey();
  EXPECT_EQ(modeOf(key), 0660);
  fs::permissions(database, static_cast<fs::perms>(0644));
  ASSERT_EQ(chain::InitSealKey(file_.file().c_str(), true, &firstKey_, &keyId_), chain::SealInitResult::kDone);
  EXPECT_EQ(modeOf(key), 0600);
}

// The encoding is unambiguous: moving text between parameters, or between
// a value and its neighbour, changes the content.
TEST(ChainRecord, TheEncodingTellsApartWhatPlainJoiningWouldNot) {
  auto content = [](std::vector<std::string> values) {
    chain::StoredEvent e{chain::StoredValue::Integer(1), chain::StoredValue::Integer(2),
                         chain::StoredValue::Integer(3), chain::StoredValue::Integer(4),
                         chain::StoredValue::Integer(5), chain::StoredValue::Integer(6), {}};
    int64_t n = 0;
    for (auto &v : values) e.params.push_back({chain::StoredValue::Integer(n++), chain::StoredValue::Text(v)});
    return chain::EventContent(e);
  };
  EXPECT_NE(content({"ab", "c"}), content({"a", "bc"}));
  EXPECT_NE(content({"abc"}), content({"abc", ""}));
  EXPECT_NE(chain::StoredValue::FromColumn(u"12").type, chain::StoredValue::FromColumn(u"012").type);
  EXPECT_EQ(chain::StoredValue::FromColumn(nullptr).type, chain::StoredValue::Type::kNull);
  EXPECT_EQ(chain::RangesText(chain::RangesOf({1, 2, 3, 5, 7, 8})), "1-3,5,7-8,");
  const auto ranges = chain::ParseRanges("1-3,5,-4--2,");
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[2].first, -4);
  EXPECT_EQ(ranges[2].last, -2);
}

}  // namespace
}  // namespace kelm
