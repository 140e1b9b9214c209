#include "kelmlog/program/when.h"

#include <cstdio>
#include <ctime>

#include "kelmlog/platform/local_time.h"
#include "platform/clock.h"

namespace kelmlog {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t SecondsOf(const std::tm &t) {
  return DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 +
         t.tm_sec;
}

// Year, month and day of a count of days since 1970-01-01.
void CivilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The fields of a time counted in seconds from 1970-01-01 00:00 of the
// zone wanted (local time with the offset added, or UTC).
std::tm FieldsOf(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400), rest = seconds - days * 86400;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  std::tm out{};
  out.tm_year = static_cast<int>(y - 1900);
  out.tm_mon = static_cast<int>(m - 1);
  out.tm_mday = static_cast<int>(d);
  out.tm_hour = static_cast<int>(rest / 3600);
  out.tm_min = static_cast<int>(rest / 60 % 60);
  out.tm_sec = static_cast<int>(rest % 60);
  out.tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);
  out.tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
  return out;
}

// The broken-down local time. The runtime looks at the zone's file on every
// call, which a million events make the greater part of show's work; so
// the offset from UTC is taken once per quarter of an hour (zones change
// their offsets on such bounds) and the fields are worked out from it.
bool LocalTm(int64_t seconds, std::tm &out) {
  constexpr int64_t kQuarter = 900;
  static int64_t quarter = INT64_MIN, offset = 0;
  static int dst = 0;
  const int64_t q = FloorDiv(seconds, kQuarter);
  if (q != quarter) {
    std::tm local{};
    if (!kelm::platform::LocalTimeOf(q * kQuarter, &local)) return false;
    offset = SecondsOf(local) - q * kQuarter;
    dst = local.tm_isdst;
    quarter = q;
  }
  out = FieldsOf(seconds + offset);
  out.tm_isdst = dst;
  return true;
}

std::optional<int64_t> FromLocal(std::tm t) {
  t.tm_isdst = -1;
  int64_t result = 0;
  if (!kelm::platform::DateOfLocalTime(t, &result)) return std::nullopt;
  return result;
}

std::optional<int64_t> MidnightOf(int64_t seconds, int dayOffset) {
  std::tm t{};
  if (!LocalTm(seconds, t)) return std::nullopt;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_mday += dayOffset;
  return FromLocal(t);
}

bool Matches(const std::string &text, const char *format, int expected, int *a, int *b, int *c, int *d, int *e,
             int *f) {
  int consumed = -1;
  std::string withEnd = std::string(format) + "%n";
  int got = 0;
  switch (expected) {
    case 1: got = std::sscanf(text.c_str(), withEnd.c_str(), a, &consumed); break;
    case 2: got = std::sscanf(text.c_str(), withEnd.c_str(), a, b, &consumed); break;
    case 3: got = std::sscanf(text.c_str(), withEnd.c_str(), a, b, c, &consumed); break;
    case 5: got = std::sscanf(text.c_str(), withEnd.c_str(), a, b, c, d, e, &consumed); break;
    case 6: got = std::sscanf(text.c_str(), withEnd.c_str(), a, b, c, d, e, f, &consumed); break;
    default: return false;
  }
  return got == expected && consumed == static_cast<int>(text.size());
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A date that exists: 2024-02-30 does not (mktime would make it March 1).
bool ValidDate(int y, int mo, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || mo < 1 || mo > 12 || d < 1) return false;
  return d <= kDays[mo - 1] + (mo == 2 && IsLeapYear(y) ? 1 : 0);
}
bool ValidClock(int h, int mi, int s) { return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 60; }

// The zone of an ISO 8601 time: "Z", "+02:00", "+0200" or "-05"; the offset
// from UTC in seconds. None for anything else.
std::optional<int64_t> ZoneOffset(const std::string &zone) {
  if (zone == "Z" || zone == "z") return 0;
  if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  int h = 0, mi = 0;
  const std::string body = zone.substr(1);
  const bool read = Matches(body, "%2d:%2d", 2, &h, &mi, nullptr, nullptr, nullptr, nullptr) ||
                    (body.size() == 4 && Matches(body, "%2d%2d", 2, &h, &mi, nullptr, nullptr, nullptr, nullptr)) ||
                    (body.size() == 2 && Matches(body, "%2d", 1, &h, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!read || body.find_first_not_of("0123456789:") != std::string::npos || h > 23 || mi > 59) return std::nullopt;
  return (zone[0] == '-' ? -1 : 1) * (h * 3600 + mi * 60);
}

// Splits "2024-05-01 12:30:45.250+02:00" into the local part and the zone;
// a fraction of a second is dropped.
void SplitZone(std::string &t, std::string &zone) {
  if (t.size() <= 10) return;
  size_t end = t.find_first_of("Zz+-", 11);
  zone = end == std::string::npos ? std::string() : t.substr(end);
  t = t.substr(0, end);
  const size_t dot = t.find('.', 11);
  if (dot != std::string::npos && dot + 1 < t.size() &&
      t.find_first_not_of("0123456789", dot + 1) == std::string::npos)
    t.erase(dot);
}

std::optional<int64_t> AbsoluteDate(const std::string &text) {
  std::string t = text, zone;
  if (t.size() > 10 && t[10] == 'T') t[10] = ' ';
  SplitZone(t, zone);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const bool matched = Matches(t, "%4d-%2d-%2d %2d:%2d:%2d", 6, &y, &mo, &d, &h, &mi, &s) ||
                       Matches(t, "%4d-%2d-%2d %2d:%2d", 5, &y, &mo, &d, &h, &mi, nullptr) ||
                       (zone.empty() && Matches(t, "%4d-%2d-%2d", 3, &y, &mo, &d, nullptr, nullptr, nullptr));
  if (!matched || !ValidDate(y, mo, d) || !ValidClock(h, mi, s)) return std::nullopt;
  if (!zone.empty()) {
    const auto offset = ZoneOffset(zone);
    if (!offset) return std::nullopt;
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - *offset;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return FromLocal(tm);
}

std::optional<int64_t> ClockToday(const std::string &text, int64_t now) {
  int h = 0, mi = 0, s = 0;
  if (!Matches(text, "%2d:%2d:%2d", 3, &h, &mi, &s, nullptr, nullptr, nullptr) &&
      !Matches(text, "%2d:%2d", 2, &h, &mi, nullptr, nullptr, nullptr, nullptr))
    return std::nullopt;
  std::tm t{};
  if (!ValidClock(h, mi, s) || !LocalTm(now, t)) return std::nullopt;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return FromLocal(t);
}

std::optional<int64_t> UnitSeconds(const std::string &unit) {
  struct Unit {
    const char *names[4];
    int64_t seconds;
  };
  static const Unit kUnits[] = {
      {{"s", "sec", "second", "seconds"}, 1},   {{"m", "min", "minute", "minutes"}, 60},
      {{"h", "hr", "hour", "hours"}, 3600},     {{"d", "day", "days", nullptr}, 86400},
      {{"w", "week", "weeks", nullptr}, 604800},
  };
  for (const Unit &u : kUnits)
    for (const char *name : u.names)
      if (name && unit == name) return u.seconds;
  return std::nullopt;
}

// A span of one or more numbers with units, blanks allowed between them:
// "2h", "1h30m", "2 hours 30 minutes". None for anything else.
std::optional<int64_t> Span(const std::string &text) {
  int64_t total = 0;
  size_t i = 0, parts = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (skipBlanks(); i < text.size(); skipBlanks()) {
    const size_t digits = i;
    while (i < text.size() && i - digits < 9 && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return std::nullopt;
    const int64_t number = std::stoll(text.substr(digits, i - digits));
    skipBlanks();
    const size_t letters = i;
    while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
    const auto unit = UnitSeconds(text.substr(letters, i - letters));
    if (!unit) return std::nullopt;
    total += number * *unit;
    ++parts;
  }
  if (parts == 0) return std::nullopt;
  return total;
}

// "-2h", "+30m", "-1h30m", "2h ago", "2 hours 30 minutes ago"; a span
// without a sign or "ago" ("1h30m") lies that long ago, as the times asked
// for are those of events already written.
std::optional<int64_t> Relative(const std::string &text, int64_t now) {
  std::string body = text;
  int sign = 0;
  const std::string ago = " ago";
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    sign = body[0] == '-' ? -1 : 1;
    body.erase(0, 1);
  } else if (body.size() > ago.size() && body.compare(body.size() - ago.size(), ago.size(), ago) == 0) {
    sign = -1;
    body.erase(body.size() - ago.size());
  } else if (!body.empty() && body[0] >= '0' && body[0] <= '9') {
    sign = -1;
  }
  const auto span = sign != 0 && !body.empty() && body[0] != ' ' ? Span(body) : std::nullopt;
  if (!span) return std::nullopt;
  return now + sign * *span;
}

std::optional<int64_t> Epoch(const std::string &text) {
  if (text.size() < 2 || text[0] != '@') return std::nullopt;
  size_t i = 1;
  if (text[i] == '-') ++i;
  if (i >= text.size() || text.size() - i > 12) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  return std::stoll(text.substr(1));
}

// RFC 3339 writes the years 0000 to 9999 only.
bool HasRfc3339Form(int64_t seconds) {
  constexpr int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  return seconds >= kFirst && seconds <= kLast;
}

// "2024-05-01T12:34:56", the year in four digits (strftime writes fewer
// below 1000).
std::string IsoFields(const std::tm &t) {
  char buffer[80];  // room for any int in each field, as the compiler counts
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

}  // namespace

int64_t Now() { return kelm::platform::CurrentTimeSeconds(); }

std::string LocalTimeText(int64_t seconds) {
  std::tm t{};
  char buffer[32];
  if (!LocalTm(seconds, t) || std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t) == 0)
    return "@" + std::to_string(seconds);
  return buffer;
}

std::string LocalTimeIso(int64_t seconds) {
  std::tm t{};
  if (!HasRfc3339Form(seconds) || !LocalTm(seconds, t) || t.tm_year + 1900 < 0 || t.tm_year + 1900 > 9999)
    return UtcTimeIso(seconds);
  // The offset from UTC is the local reading less the time itself; one of
  // seconds as well (the local mean times of old dates) has no form in
  // RFC 3339.
  const int64_t offset = SecondsOf(t) - seconds;
  if (offset % 60 != 0) return UtcTimeIso(seconds);
  const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return IsoFields(t) + zone;
}

std::string UtcTimeText(int64_t seconds) {
  const std::tm t = FieldsOf(seconds);
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t) == 0) return "@" + std::to_string(seconds);
  return buffer;
}

std::string UtcTimeIso(int64_t seconds) { return HasRfc3339Form(seconds) ? IsoFields(FieldsOf(seconds)) + "Z" : ""; }

std::optional<int64_t> ParseWhen(const std::string &text, int64_t now) {
  if (text == "now") return now;
  if (text == "today") return MidnightOf(now, 0);
  if (text == "yesterday") return MidnightOf(now, -1);
  if (text == "tomorrow") return MidnightOf(now, 1);
  if (auto v = Epoch(text)) return v;
  if (auto v = Relative(text, now)) return v;
  if (auto v = AbsoluteDate(text)) return v;
  return ClockToday(text, now);
}

}  // namespace kelmlog
