// The keys of a report: numbers and parameter texts through the INI writer.
#include "platform/ini.h"
#include "report/report_writer.h"

namespace kelm {

bool WriteIntKey(const WChar *section, const WChar *key, int32_t value, const WChar *path) {
  WChar text[200];
  if (WFormat(text, 200, u"%d", value) < 0) return false;
  return platform::IniWriteString(section, key, text, path);
}

// A value never holds a line break: the INI form has one key per line.
bool WriteTextKey(const WChar *section, const WChar *key, const WChar *text, const WChar *path) {
  WChar value[kPathChars];
  WCopy(value, kPathChars, text ? text : u"");
  for (WChar *p = value; *p; ++p) {
    if (*p == u'\r') *p = u'#';
    else if (*p == u'\n') *p = u'|';
  }
  return platform::IniWriteString(section, key, value, path);
}

std::u16string ReplaceFirst(const WChar *text, const WChar *pattern, const WChar *replacement) {
  std::u16string result = text ? text : u"";
  if (!pattern || !*pattern) return result;
  const WChar *at = WFind(result.c_str(), pattern);
  if (!at) return result;
  size_t pos = static_cast<size_t>(at - result.c_str());
  return result.replace(pos, WLength(pattern), replacement ? replacement : u"");
}

}  // namespace kelm
