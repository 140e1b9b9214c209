// Statements on an entered database: rows in UTF-16 with NULLs as null
// pointers, a callback that stops, several statements in one text, engine
// errors on standard output, the last error, the last row id, transactions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"
#include "db_fixture.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using Row = std::vector<std::u16string>;
// Takes the place of a null pointer in a collected row, so that a NULL and an empty string compare
// as different values.
const std::u16string kNull = u"<null>";

// Handed to the engine as the callback's data pointer. The row count is never negative, so the
// default of -1 lets a statement run to its end.
struct Collected {
  std::vector<Row> rows;
  int stopAfter = -1;  // stop (return 1) at this row
};

// Each value is copied into strings of its own, because the pointers are good only during the
// call. The row is stored before the stop test, so the row that stops the statement is among those
// collected.
int32_t Collect(int32_t count, WChar **values, void *data) {
  Collected *c = static_cast<Collected *>(data);
  Row row;
  for (int32_t i = 0; i < count; ++i) row.push_back(values[i] ? std::u16string(values[i]) : kNull);
  c->rows.push_back(row);
  return static_cast<int>(c->rows.size()) == c->stopAfter ? 1 : 0;
}

// Each test runs on its own new database file, entered in SetUp and left in TearDown. A test that
// leaves the database itself must enter it again, or the check in TearDown has no entry to end.
class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.created());
    ASSERT_TRUE(db_.bound());
    ASSERT_TRUE(EnterDatabase(db_.get()));
  }
  void TearDown() override { EXPECT_TRUE(LeaveDatabase(db_.get())); }

  // Without a collector no callback is passed either, since Collect would write through the null
  // data pointer.
  bool Run(const std::u16string &sql, Collected *rows = nullptr) {
    return ExecuteStatement(db_.get(), sql.c_str(), rows ? Collect : nullptr, rows);
  }
  // Runs the text and returns what it printed.
  std::string RunPrinting(const std::u16string &sql, bool expected, Collected *rows = nullptr) {
    ::testing::internal::CaptureStdout();
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function returning a
    // string cannot do, and the capture would stay open.
    EXPECT_EQ(Run(sql, rows), expected) << Utf16ToUtf8(sql);
    return ::testing::internal::GetCapturedStdout();
  }

  // Declared before the database: its path is needed to build db_, and members go in reverse
  // order, so the database is gone before its folder.
  test::ScratchFolder folder_{u"statements"};
  test::BoundDatabase db_{folder_.File(u"test.db")};
};

TEST_F(Statements, HandsRowsBackInUtf16WithNullsAsNullPointers) {
  // U+1F600 lies outside the basic plane, so it arrives as a surrogate pair of two UTF-16 units.
  // The numbers 1 and 2.5 are stored as such and come back as text.
  ASSERT_TRUE(Run(u"create table t(a, b); insert into t values ('x', 1);"
                  u"insert into t values (NULL, 'gr\u00fc\u00dfe \u20ac \U0001F600');"
                  u"insert into t values ('', 2.5);"));
  Collected c;
  EXPECT_EQ(RunPrinting(u"select a, b from t order by rowid;", true, &c), "");
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(c.rows[0], (Row{u"x", u"1"}));
  EXPECT_EQ(c.rows[1], (Row{kNull, u"gr\u00fc\u00dfe \u20ac \U0001F600"}));
  // An empty string comes as a pointer to an empty text, not as a null pointer.
  EXPECT_EQ(c.rows[2], (Row{u"", u"2.5"}));
}

// The row buffers are kept from row to row: values that grow past what
// earlier rows needed, shrink again, turn NULL or leave ASCII still arrive
// whole, each row as the engine gave it.
TEST_F(Statements, RowsOfChangingSizesArriveWhole) {
  ASSERT_EQ(Run(u"create table t(a, b, c);"), 1);
  std::vector<Row> expected;
  // The odd lengths 1 and 3 put NULL in b, the others 'b'. For 5000, c is 2500 two-byte letters
  // and the pair: 2502 UTF-16 units, but 5004 bytes in UTF-8. The 0 that follows makes a empty and
  // c the pair alone.
  const size_t lengths[] = {1, 40, 3, 5000, 0, 700, 2};
  for (size_t n : lengths) {
    const std::u16string a(n, u'a'), c = std::u16string(n / 2, u'\u00e9') + u"\U0001F600";
    ASSERT_EQ(Run(u"insert into t values ('" + a + u"', " + (n % 2 ? u"NULL" : u"'b'") + u", '" + c + u"');"), 1);
    expected.push_back(Row{a, n % 2 ? kNull : u"b", c});
  }
  Collected rows;
  EXPECT_EQ(Run(u"select a, b, c from t order by rowid;", &rows), 1);
  EXPECT_EQ(rows.rows, expected);
}

TEST_F(Statements, RunsSeveralStatementsOfOneText) {
  Collected c;
  EXPECT_TRUE(Run(u"create table t(a); insert into t values (1); insert into t values (2);"
                  u"select count(*) from t; select sum(a) from t;",
                  &c));
  // Both selects report to the same collector, in the order of the text: the count 2, then the sum
  // 1 + 2 = 3.
  EXPECT_EQ(c.rows, (std::vector<Row>{{u"2"}, {u"3"}}));
}

TEST_F(Statements, DiscardsRowsWithoutACallback) {
  EXPECT_TRUE(Run(u"select 1 union select 2;"));
}

TEST_F(Statements, ACallbackThatStopsEndsTheStatementAsFailed) {
  ASSERT_TRUE(Run(u"create table t(a); insert into t values (1); insert into t values (2);"));
  Collected c;
  // After the first row the collector's size is 1, equal to stopAfter, so Collect returns 1 and
  // the row with 2 is never delivered.
  c.stopAfter = 1;
  EXPECT_EQ(RunPrinting(u"select a from t order by a;", false, &c), "Error executing query: query aborted\n");
  EXPECT_EQ(c.rows, (std::vector<Row>{{u"1"}}));
}

TEST_F(Statements, AFailingStatementPrintsTheEngineErrorAndLeavesItForGetLastDbError) {
  EXPECT_EQ(RunPrinting(u"select * from missing;", false), "Error executing query: no such table: missing\n");
  int32_t code = 0;
  WChar message[kPathChars] = {};
  EXPECT_TRUE(GetLastDbError(db_.get(), &code, message, kPathChars));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(std::u16string(message), u"no such table: missing");
}

TEST_F(Statements, GetLastDbErrorCopiesAtMostSizeMinusOneCharacters) {
  Run(u"select * from missing;");
  int32_t code = 0;
  WChar message[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_TRUE(GetLastDbError(db_.get(), &code, message, 5));
  // Size 5 gives four characters, "no s", and index 4 still holds '#': no terminator is written
  // here. Hence the comparison by explicit length over all eight units.
  EXPECT_EQ(std::u16string(message, 8), std::u16string(u"no s####", 8));
}

TEST_F(Statements, GetLastDbErrorAfterSuccessLeavesTheBufferAlone) {
  Run(u"select * from missing;");
  // The success replaces the earlier error, so there is nothing left to report; 77 and "abc" would
  // show a write to either output.
  ASSERT_TRUE(Run(u"select 1;"));
  int32_t code = 77;
  WChar message[4] = {u'a', u'b', u'c', 0};
  EXPECT_FALSE(GetLastDbError(db_.get(), &code, message, 4));
  EXPECT_EQ(code, 77);
  EXPECT_EQ(std::u16string(message), u"abc");
}

TEST_F(Statements, GetLastInsertIdIsTheLow32BitsOfTheRowId) {
  ASSERT_TRUE(Run(u"create table t(id integer primary key, a);"));
  ASSERT_TRUE(Run(u"insert into t values (41, 'x');"));
  EXPECT_EQ(GetLastInsertId(db_.get()), 41);
  ASSERT_TRUE(Run(u"insert into t values (4294967303, 'y');"));  // 2^32 + 7
  EXPECT_EQ(GetLastInsertId(db_.get()), 7);
  // Bit 31 alone is set, which is the sign bit of the 32-bit result.
  ASSERT_TRUE(Run(u"insert into t values (2147483648, 'z');"));  // 2^31
  EXPECT_EQ(GetLastInsertId(db_.get()), INT32_MIN);
}

TEST_F(Statements, TransactionsCommitAndRollBack) {
  ASSERT_TRUE(Run(u"create table t(a);"));
  ASSERT_TRUE(BeginTransaction(db_.get()));
  ASSERT_TRUE(Run(u"insert into t values ('dropped');"));
  // A second argument of 0 rolls back; the 5 below, being nonzero, commits.
  ASSERT_TRUE(EndTransaction(db_.get(), 0));
  ASSERT_TRUE(BeginTransaction(db_.get()));
  ASSERT_TRUE(Run(u"insert into t values ('kept');"));
  ASSERT_TRUE(EndTransaction(db_.get(), 5));
  // This COMMIT has to fail: it shows that EndTransaction really closed the transaction.
  EXPECT_EQ(RunPrinting(u"COMMIT;", false), "Error executing query: cannot commit - no transaction is active\n");
  Collected c;
  Run(u"select a from t;", &c);
  EXPECT_EQ(c.rows, (std::vector<Row>{{u"kept"}}));
}

TEST_F(Statements, AnOpenTransactionIsDiscardedWhenLeaving) {
  // Created before the transaction begins, so the table outlives the discard and the count below
  // is 0 instead of a missing table error.
  ASSERT_TRUE(Run(u"create table t(a);"));
  ASSERT_TRUE(BeginTransaction(db_.get()));
  ASSERT_TRUE(Run(u"insert into t values (1);"));
  ASSERT_TRUE(LeaveDatabase(db_.get()));
  ASSERT_TRUE(EnterDatabase(db_.get()));
  Collected c;
  Run(u"select count(*) from t;", &c);
  EXPECT_EQ(c.rows, (std::vector<Row>{{u"0"}}));
}

// An exception of a callback must not cross the engine: the statement stops
// and the exception goes on once the engine has returned.
TEST_F(Statements, AnExceptionOfTheCallbackStopsTheStatementAndGoesOn) {
  // The return type is spelled out because a body that only throws would be deduced as void, and
  // the lambda would not convert to the callback's type.
  auto throwing = [](int32_t, WChar **, void *) -> int32_t { throw std::runtime_error("callback"); };
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(static_cast<void>(ExecuteStatement(db_.get(), u"select 1 union select 2;", throwing,
                                                  nullptr)),
               std::runtime_error);
  // To the engine the exception looks like a callback that asked to stop, hence the same message.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error executing query: query aborted\n");
  // The connection stays usable after the exception.
  EXPECT_TRUE(Run(u"select 1;"));
}

// How a statement ended is kept with the engine's primary code (extended
// codes such as a CHECK's or a NOT NULL's are reduced to it); only the
// engine's refusals of the data itself count as the event's own failure.
TEST_F(Statements, TheLastStatementsOutcomeTellsWhetherItsOwnDataFailed) {
  // An integer primary key takes only integers, which gives the mismatch case its refusal.
  ASSERT_TRUE(Run(u"create table c(a check (a > 0), b not null, k integer primary key);"));
  struct Case {
    const char16_t *sql;
    Outcome outcome;
    int32_t engineCode;
    bool eventsOwn;
  };
  // The failing inserts use keys 2 and 3, not the 1 already stored, so that only the constraint
  // named beside each can refuse it.
  const Case cases[] = {
      {u"insert into c values (1, 1, 1);", Outcome::kOk, 0, false},
      {u"select * from missing;", Outcome::kEngineFailed, 1, false},
      {u"insert into c values (-1, 1, 2);", Outcome::kEngineFailed, 19, true},   // CHECK
      {u"insert into c values (1, NULL, 3);", Outcome::kEngineFailed, 19, true}, // NOT NULL
      {u"insert into c values (1, 1, 'x');", Outcome::kEngineFailed, 20, true},  // mismatch
      {u"select zeroblob(2000000000);", Outcome::kEngineFailed, 18, true},       // too big
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.sql));
    RunPrinting(c.sql, c.outcome == Outcome::kOk);
    EXPECT_EQ(db_.get()->lastStatement.outcome, c.outcome);
    EXPECT_EQ(db_.get()->lastStatement.engineCode, c.engineCode);
    EXPECT_EQ(LastFailureIsEventsOwn(db_.get()), c.eventsOwn);
  }
}

// Not on the fixture, whose SetUp would enter the database: here it is bound but never entered,
// and the outcome is kNoConnection, which does not count as the event's own failure.
TEST(StatementsOutsideAnEntry, FailWithoutCallingTheEngine) {
  test::ScratchFolder folder(u"statements-outside");
  test::BoundDatabase db(folder.File(u"test.db"));
  ASSERT_TRUE(db.bound());
  EXPECT_FALSE(ExecuteStatement(db.get(), u"select 1;", nullptr, nullptr));
  EXPECT_EQ(db.get()->lastStatement.outcome, Outcome::kNoConnection);
  EXPECT_FALSE(LastFailureIsEventsOwn(db.get()));
  int32_t code = 0;
  WChar message[8] = {};
  EXPECT_FALSE(GetLastDbError(db.get(), &code, message, 8));
  EXPECT_EQ(GetLastInsertId(db.get()), 0);
}

}  // namespace
}  // namespace kelm
