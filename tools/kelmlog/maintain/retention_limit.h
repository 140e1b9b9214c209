// The retention limit that the library applies with a given INI file, read
// as the library reads it, with where each value came from: stats shows it,
// so that nobody learns of the default age limit by losing events.
#pragma once

#include <cstdint>
#include <string>

namespace kelmlog {

struct IniValue {
  int32_t value = 0;
  bool fromFile = false;  // false: the key is not set, the default holds
};

struct RetentionLimit {
  std::u16string iniPath;
  bool iniExists = false;
  IniValue mode;       // LimitEventLogDatabase: 1 by age, 2 by count, else none
  IniValue maxCount;   // MaxCountOfEventLogEntries
  IniValue maxAgeDays; // MaxAgeOfEventLogEntries
};

RetentionLimit ReadRetentionLimit(const std::u16string &iniPath);

// "by age: events older than 30 days are removed (LimitEventLogDatabase=1 in
// PATH; MaxAgeOfEventLogEntries=30, the default)".
std::string RetentionText(const RetentionLimit &limit);

}  // namespace kelmlog
