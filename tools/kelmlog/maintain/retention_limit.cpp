/*
 * Reads the retention settings into a RetentionLimit and words them for the user.
 * ReadRetentionLimit keeps, beside each value, whether the file set it. RetentionText picks the
 * sentence by mode and quotes, through Origin, only the keys that count in that mode.
 */
#include "kelmlog/maintain/retention_limit.h"

#include "common/text.h"
#include "config/settings.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

IniValue FromSettings(const kelm::RetentionValue &v) { return {v.value, v.fromFile}; }

std::string Origin(const char16_t *key, const IniValue &v, const std::string &file) {
  return kelm::Utf16ToUtf8(key) + "=" + std::to_string(v.value) + (v.fromFile ? " in " + file : ", the default");
}

}  // namespace

RetentionLimit ReadRetentionLimit(const std::u16string &iniPath) {
  RetentionLimit limit;
  limit.iniPath = iniPath;
  limit.iniExists = kelm::platform::FileExists(iniPath.c_str());
  // Read by the library's own rules: a value without digits is the default.
  const kelm::RetentionKeys keys = kelm::ReadRetentionKeys(iniPath.c_str());
  limit.mode = FromSettings(keys.limitMode);
  limit.maxCount = FromSettings(keys.maxCount);
  limit.maxAgeDays = FromSettings(keys.maxAgeDays);
  return limit;
}

std::string RetentionText(const RetentionLimit &limit) {
  const std::string file = kelm::Utf16ToUtf8(limit.iniPath) + (limit.iniExists ? "" : " (no such file)");
  const std::string mode = Origin(kelm::kLimitModeKey, limit.mode, file);
  // Only the age matters in mode 1 and only the count in mode 2, so the other value is left out
  // even when the file sets it. Any other mode ends as "none" with its number shown: 5 from the
  // file gives "none (LimitEventLogDatabase=5 in PATH)".
  if (limit.mode.value == 1)
    return "by age: events older than " + std::to_string(limit.maxAgeDays.value) + " days are removed (" + mode +
           "; " + Origin(kelm::kMaxAgeDaysKey, limit.maxAgeDays, file) + ")";
  if (limit.mode.value == 2)
    return "by count: the oldest beyond " + std::to_string(limit.maxCount.value) + " events are removed (" + mode +
           "; " + Origin(kelm::kMaxCountKey, limit.maxCount, file) + ")";
  return "none (" + mode + ")";
}

}  // namespace kelmlog
