// The ISO dates of json, csv and forward are RFC 3339 whatever the date:
// the instant itself, or nothing where RFC 3339 has no form for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

const std::regex kRfc3339(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|([+-])(\d\d):(\d\d)))");

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The instant an RFC 3339 stamp stands for.
int64_t InstantOf(const std::smatch &m) {
  const auto n = [&](int i) { return std::stoll(m[i].str()); };
  int64_t seconds = DaysFromCivil(n(1), n(2), n(3)) * 86400 + n(4) * 3600 + n(5) * 60 + n(6);
  if (m[7] != "Z") seconds -= (m[8] == "-" ? -1 : 1) * (n(9) * 3600 + n(10) * 60);
  return seconds;
}

TEST(TimeStamps, AreRfc3339OrNone) {
  constexpr int64_t kFirst = -62167219200, kLast = 253402300799;  // 0000-01-01, 9999-12-31T23:59:59Z
  const int64_t times[] = {0,         -1,        1700000000, 951868799,      -2208988800 /* 1900 */,
                           -5000000000, kFirst,   kFirst + 1, kLast,          kLast - 86400,
                           kFirst - 1, kLast + 1, INT64_MAX,  INT64_MIN,      100000000000000000};
  for (const int64_t t : times) {
    for (const std::string &stamp : {UtcTimeIso(t), LocalTimeIso(t)}) {
      if (t < kFirst || t > kLast) {
        EXPECT_EQ(stamp, "") << t;
        continue;
      }
      std::smatch m;
      ASSERT_TRUE(std::regex_match(stamp, m, kRfc3339)) << t << ": " << stamp;
      EXPECT_EQ(InstantOf(m), t) << stamp;
    }
  }
  EXPECT_EQ(UtcTimeIso(kLast), "9999-12-31T23:59:59Z");
  EXPECT_EQ(UtcTimeIso(kFirst), "0000-01-01T00:00:00Z");
}

}  // namespace
}  // namespace kelmlog
