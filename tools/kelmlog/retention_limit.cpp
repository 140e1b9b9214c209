#include "retention_limit.h"

#include <climits>

#include "common/text.h"
#include "platform/files.h"
#include "platform/ini.h"

namespace kelmlog {
namespace {

// The library's defaults for keys that the INI file does not set.
constexpr int32_t kDefaultMode = 1;
constexpr int32_t kDefaultMaxCount = 1000;
constexpr int32_t kDefaultMaxAgeDays = 30;

// A key that is not set gives back whichever default is asked for: two
// reads with different defaults tell it apart from one that is.
IniValue ReadKey(const std::u16string &path, const char16_t *key, int32_t libraryDefault) {
  const int32_t a = kelm::platform::IniReadInt(u"EVENTLOG", key, INT32_MIN, path.c_str());
  const int32_t b = kelm::platform::IniReadInt(u"EVENTLOG", key, INT32_MIN + 1, path.c_str());
  if (a != b) return {libraryDefault, false};
  return {a, true};
}

std::string Origin(const char *key, const IniValue &v, const std::string &file) {
  return std::string(key) + "=" + std::to_string(v.value) + (v.fromFile ? " in " + file : ", the default");
}

}  // namespace

RetentionLimit ReadRetentionLimit(const std::u16string &iniPath) {
  RetentionLimit limit;
  limit.iniPath = iniPath;
  limit.iniExists = kelm::platform::FileExists(iniPath.c_str());
  limit.mode = ReadKey(iniPath, u"LimitEventLogDatabase", kDefaultMode);
  limit.maxCount = ReadKey(iniPath, u"MaxCountOfEventLogEntries", kDefaultMaxCount);
  limit.maxAgeDays = ReadKey(iniPath, u"MaxAgeOfEventLogEntries", kDefaultMaxAgeDays);
  return limit;
}

std::string RetentionText(const RetentionLimit &limit) {
  const std::string file = kelm::Utf16ToUtf8(limit.iniPath) + (limit.iniExists ? "" : " (no such file)");
  const std::string mode = Origin("LimitEventLogDatabase", limit.mode, file);
  if (limit.mode.value == 1)
    return "by age: events older than " + std::to_string(limit.maxAgeDays.value) + " days are removed (" + mode +
           "; " + Origin("MaxAgeOfEventLogEntries", limit.maxAgeDays, file) + ")";
  if (limit.mode.value == 2)
    return "by count: the oldest beyond " + std::to_string(limit.maxCount.value) + " events are removed (" + mode +
           "; " + Origin("MaxCountOfEventLogEntries", limit.maxCount, file) + ")";
  return "none (" + mode + ")";
}

}  // namespace kelmlog
