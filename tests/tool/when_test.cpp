// WHEN of --since and --until, and dates in local time.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <vector>

#include "kelmlog/platform/local_time.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

TEST(ParseWhen, RelativeAndEpochForms) {
  const int64_t now = 1700000000;
  struct Case {
    const char *text;
    int64_t expected;
  };
  const Case cases[] = {
      {"now", now},          {"@0", 0},           {"@1714560000", 1714560000}, {"@-5", -5},
      {"-2h", now - 7200},   {"+30m", now + 1800}, {"-90min", now - 5400},     {"2d ago", now - 2 * 86400},
      {"-1w", now - 604800}, {"-10s", now - 10},   {"+0sec", now},
      // Spans of several units, and units written out.
      {"-1h30m", now - 5400}, {"2 hours ago", now - 7200}, {"1 day 2 hours ago", now - 93600},
      {"+1d12h", now + 129600}, {"90 minutes ago", now - 5400}, {"-2w3d", now - 17 * 86400},
      // A span without a sign lies in the past.
      {"2h", now - 7200}, {"1h30m", now - 5400}, {"2 hours 30 minutes", now - 9000},
      // ISO 8601 with its zone: UTC or an offset, a fraction of a second dropped.
      {"2023-11-14T22:13:20Z", now}, {"2023-11-14T23:13:20+01:00", now}, {"2023-11-14 17:13:20-0500", now},
      {"2023-11-15T03:43:20+05:30", now}, {"2023-11-14T22:13:20.750Z", now}, {"2023-11-14T22:13Z", now - 20},
  };
  for (const auto &c : cases) {
    const auto got = ParseWhen(c.text, now);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(ParseWhen, LocalDatesReadBackAsWritten) {
  const int64_t now = 1700000000;
  struct Case {
    const char *text;
    const char *shown;
  };
  const Case cases[] = {
      {"2024-05-01 12:34:56", "2024-05-01 12:34:56"},
      {"2024-05-01T12:34:56", "2024-05-01 12:34:56"},
      {"2024-05-01 12:34", "2024-05-01 12:34:00"},
      {"2024-05-01", "2024-05-01 00:00:00"},
      {"2000-02-29 23:59:59", "2000-02-29 23:59:59"},
      {"2024-02-29", "2024-02-29 00:00:00"},
      {"2024-12-31 23:59:59", "2024-12-31 23:59:59"},
      // Beyond 32 signed bits of seconds.
      {"2038-01-19 03:14:08", "2038-01-19 03:14:08"},
      {"2040-07-01 12:00", "2040-07-01 12:00:00"},
      {"2099-12-31 23:59:59", "2099-12-31 23:59:59"},
  };
  for (const auto &c : cases) {
    const auto got = ParseWhen(c.text, now);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(LocalTimeText(*got), c.shown) << c.text;
  }
  // The days at midnight, and a time of today.
  const std::string today = LocalTimeText(now).substr(0, 10);
  EXPECT_EQ(LocalTimeText(*ParseWhen("today", now)), today + " 00:00:00");
  EXPECT_EQ(LocalTimeText(*ParseWhen("08:15", now)), today + " 08:15:00");
  EXPECT_EQ(*ParseWhen("tomorrow", now) - *ParseWhen("yesterday", now) > 86400 * 2 - 7200, true);
  // Today in 2040.
  const int64_t later = 2224713600 + 12 * 3600;  // 2040-07-01 12:00:00 UTC
  EXPECT_EQ(LocalTimeText(*ParseWhen("today", later)), LocalTimeText(later).substr(0, 10) + " 00:00:00");
}

TEST(ParseWhen, RefusesWhatItCannotRead) {
  for (const char *text : {"", "later", "2024-13-01", "2024-05-01 25:00", "24:00", "12", "-2", "-2y", "@", "@12x",
                           "2024-05-01x", "ago", "--2h", "2h x", "h2",
                           // Dates that do not exist, and zones that are none.
                           "2024-02-30", "2023-02-29", "2024-04-31", "2024-06-31 10:00", "1900-02-29",
                           "2024-05-01T12:00:00+25:00", "2024-05-01T12:00:00Q", "2024-05-01Z", "2 parsecs ago",
                           "- 2h", "-2h x", "2h30 ago"})
    EXPECT_FALSE(ParseWhen(text, 1700000000).has_value()) << text;
}

TEST(UtcTimeText, ShowsUtc) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01 00:00:00");
  EXPECT_EQ(UtcTimeText(1700000000), "2023-11-14 22:13:20");
  EXPECT_EQ(UtcTimeText(951868799), "2000-02-29 23:59:59");
  EXPECT_EQ(UtcTimeText(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(UtcTimeIso(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(UtcTimeText(2147483648), "2038-01-19 03:14:08");
  EXPECT_EQ(UtcTimeIso(2224713600), "2040-07-01T00:00:00Z");
  EXPECT_EQ(*ParseWhen(UtcTimeIso(1700000000), 0), 1700000000);
}

TEST(LocalTimeIso, CarriesTheOffset) {
  const std::string iso = LocalTimeIso(1700000000);
  EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << iso;
  EXPECT_EQ(iso.substr(0, 19), LocalTimeText(1700000000).replace(10, 1, "T"));
}

}  // namespace
}  // namespace kelmlog

namespace kelmlog {
namespace {

// The local time of an event, worked out from the zone's offset of its
// quarter hour, is what the runtime's (64-bit) local time gives, across
// years, the change of daylight saving time, dates before 1970 and after
// 2038.
TEST(LocalTimeText, AgreesWithTheRuntimesLocalTime) {
  std::vector<int64_t> times = {0,          1,          -1,         86399,      86400,      951782400,
                                1700000000, 1711846799, 1711846800, 1711850400, 1729990800, 1729994400,
                                2147483647, 2147483648, 2208988800, -86401};
  for (int64_t t = 946684800; t < 4102444800; t += 7777777) times.push_back(t);  // to 2100
  for (int64_t t = 1711800000; t < 1711900000; t += 900 + 13) times.push_back(t);
  for (const int64_t t : times) {
    std::tm local{};
    if (!kelm::platform::LocalTimeOf(t, &local)) continue;  // a date that this runtime cannot show
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(LocalTimeText(t), expected) << t;
  }
}

}  // namespace
}  // namespace kelmlog
