// Event types by name, their syslog severities, the priorities of show -p
// and the journal's message ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kelmlog/events/event_selection.h"
#include "kelmlog/events/event_types.h"
#include "kelmlog/forward/journal_message.h"

namespace kelmlog {
namespace {

TEST(EventTypes, NamesAndNumbers) {
  struct Case {
    int32_t type;
    const char *name;
  };
  const Case cases[] = {{1, "information"}, {2, "warning"}, {3, "error"}, {0, ""}, {4, ""}, {-1, ""}, {16, ""}};
  for (const Case &c : cases) {
    EXPECT_EQ(TypeName(c.type), c.name) << c.type;
    if (*c.name) {
      EXPECT_EQ(TypeNamed(c.name), c.type) << c.name;
    }
  }
  EXPECT_EQ(TypeNamed("Warning"), 2);
  EXPECT_EQ(TypeNamed("ERROR"), 3);
  for (const char *none : {"", "warn", "info", "errors", "2", "notice"}) EXPECT_FALSE(TypeNamed(none)) << none;
  EXPECT_EQ(TypeNameList(), "information (1), warning (2), error (3)");
}

TEST(EventTypes, SeverityOfEachType) {
  struct Case {
    int32_t type;
    int severity;
  };
  const Case cases[] = {{INT32_MIN, 5}, {-1, 5}, {0, 5}, {1, 6}, {2, 4}, {3, 3}, {4, 3}, {INT32_MAX, 3}};
  for (const Case &c : cases) EXPECT_EQ(SeverityOf(c.type), c.severity) << c.type;
}

TEST(Priority, OneLevelOrARangeAsJournalctlTakesThem) {
  struct Case {
    const char *text;
    int mostSevere, leastSevere;
  };
  const Case cases[] = {
      {"err", 0, 3},          {"3", 0, 3},          {"emerg", 0, 0},      {"debug", 0, 7},
      {"warning..err", 3, 4}, {"err..warning", 3, 4}, {"4..3", 3, 4},     {"info..info", 6, 6},
      {"crit..notice", 2, 5}, {"0..7", 0, 7},       {"Warning", 0, 4},
  };
  for (const Case &c : cases) {
    const auto range = PriorityNamed(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->mostSevere, c.mostSevere) << c.text;
    EXPECT_EQ(range->leastSevere, c.leastSevere) << c.text;
  }
  for (const char *bad : {"", "8", "-1", "01", "warn", "error", "err..", "..err", "err...warning", "err..x", " err"})
    EXPECT_FALSE(PriorityNamed(bad)) << bad;
}

// The SQL condition selects the types that a range holds: each band of
// types whose severity lies within it, and nothing for a range that no
// type reaches.
TEST(Priority, TheConditionAndTheTestOfAnEventAgree) {
  struct Case {
    const char *priority;
    const char *condition;
    std::vector<int32_t> held;  // of -5, 0, 1, 2, 3, 9
  };
  const Case cases[] = {
      {"err", "(Type between 3 and 2147483647)", {3, 9}},
      {"warning", "(Type between 2 and 2 or Type between 3 and 2147483647)", {2, 3, 9}},
      {"notice", "(Type between -2147483648 and 0 or Type between 2 and 2 or Type between 3 and 2147483647)",
       {-5, 0, 2, 3, 9}},
      {"info", "(Type between -2147483648 and 0 or Type between 1 and 1 or Type between 2 and 2 or "
               "Type between 3 and 2147483647)",
       {-5, 0, 1, 2, 3, 9}},
      {"info..notice", "(Type between -2147483648 and 0 or Type between 1 and 1)", {-5, 0, 1}},
      {"crit", "0", {}},
      {"debug..debug", "0", {}},
  };
  for (const Case &c : cases) {
    const SeverityRange range = *PriorityNamed(c.priority);
    EXPECT_EQ(TypeCondition(range), c.condition) << c.priority;
    EventFilter filter;
    filter.priority = range;
    EXPECT_NE(FilterConditions(filter).find(c.condition), std::string::npos) << c.priority;
    std::vector<int32_t> held;
    for (int32_t type : {-5, 0, 1, 2, 3, 9}) {
      EventRecord event;
      event.type = type;
      EXPECT_EQ(range.Holds(type), PassesFilter(filter, event)) << c.priority << " " << type;
      if (range.Holds(type)) held.push_back(type);
    }
    EXPECT_EQ(held, c.held) << c.priority;
  }
}

TEST(JournalMessageId, SourceAndMessageAfterAFixedPrefix) {
  struct Case {
    int32_t source;
    int64_t message;
    const char *id;
  };
  const Case cases[] = {
      {1, 3, "e568e41574df5fe90000000100000003"},
      {100, 1, "e568e41574df5fe90000006400000001"},
      {-1, 7, "e568e41574df5fe9ffffffff00000007"},
      {INT32_MAX, INT32_MIN, "e568e41574df5fe97fffffff80000000"},
      {0, 0, "e568e41574df5fe90000000000000000"},
  };
  for (const Case &c : cases) EXPECT_EQ(JournalMessageId(c.source, c.message), c.id) << c.source << " " << c.message;
}

}  // namespace
}  // namespace kelmlog
