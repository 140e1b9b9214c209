/*
 * Reads the mode, count and age settings of the retention section of an ini file and puts them
 * into words. ReadRetentionLimit keeps beside each value whether the file set it, and
 * RetentionText works from that struct alone, without reading the file again.
 */
#include "retention_limit.h"

#include <climits>

#include "common/text.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/ini.h"

namespace kelmlog {
namespace {

// A key that is not set gives back whichever default is asked for: two
// reads with different defaults tell it apart from one that is.
IniValue ReadKey(const std::u16string &path, const char16_t *key, int32_t libraryDefault) {
  // A key that is not set comes back as INT32_MIN and then as INT32_MIN + 1, so the two reads
  // differ and the library's default is taken. A key set to 7 comes back as 7 both times.
  const int32_t a = kelm::platform::IniReadInt(kelm::kRetentionSection, key, INT32_MIN, path.c_str());
  const int32_t b = kelm::platform::IniReadInt(kelm::kRetentionSection, key, INT32_MIN + 1, path.c_str());
  if (a != b) return {libraryDefault, false};
  return {a, true};
}

std::string Origin(const char16_t *key, const IniValue &v, const std::string &file) {
  return kelm::Utf16ToUtf8(key) + "=" + std::to_string(v.value) + (v.fromFile ? " in " + file : ", the default");
}

}  // namespace

RetentionLimit ReadRetentionLimit(const std::u16string &iniPath) {
  RetentionLimit limit;
  limit.iniPath = iniPath;
  limit.iniExists = kelm::platform::FileExists(iniPath.c_str());
  limit.mode = ReadKey(iniPath, kelm::kLimitModeKey, kelm::kDefaultRetention.limitMode);
  limit.maxCount = ReadKey(iniPath, kelm::kMaxCountKey, kelm::kDefaultRetention.maxCount);
  limit.maxAgeDays = ReadKey(iniPath, kelm::kMaxAgeDaysKey, kelm::kDefaultRetention.maxAgeDays);
  return limit;
}

// Mode 1 quotes the age and mode 2 the count, each with its origin. Any other mode reads as
// "none", and the mode's own number still shows in the brackets.
std::string RetentionText(const RetentionLimit &limit) {
  const std::string file = kelm::Utf16ToUtf8(limit.iniPath) + (limit.iniExists ? "" : " (no such file)");
  const std::string mode = Origin(kelm::kLimitModeKey, limit.mode, file);
  if (limit.mode.value == 1)
    return "by age: events older than " + std::to_string(limit.maxAgeDays.value) + " days are removed (" + mode +
           "; " + Origin(kelm::kMaxAgeDaysKey, limit.maxAgeDays, file) + ")";
  if (limit.mode.value == 2)
    return "by count: the oldest beyond " + std::to_string(limit.maxCount.value) + " events are removed (" + mode +
           "; " + Origin(kelm::kMaxCountKey, limit.maxCount, file) + ")";
  return "none (" + mode + ")";
}

}  // namespace kelmlog
