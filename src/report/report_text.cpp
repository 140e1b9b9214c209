// The text of a report: its lines in UTF-16 little-endian, as the INI writer
// of Windows would leave them (key=value, CR LF, nothing trimmed).
#include "report/report_writer.h"

#include <new>

namespace kelm {
namespace {

constexpr WChar kLineEnd[] = u"\r\n";

// A value never holds a line break: the INI form has one key per line.
void LineValue(const WChar *text, WChar (&value)[kPathChars]) {
  WCopy(value, kPathChars, text ? text : u"");
  for (WChar *p = value; *p; ++p) {
    if (*p == u'\r') *p = u'#';
    else if (*p == u'\n') *p = u'|';
  }
}

// The whole line, or false with bytes as they were when memory ran out.
bool AppendLine(ReportBytes &bytes, const WChar *key, const WChar *value) {
  const size_t before = bytes.size();
  try {
    AppendReportText(bytes, key);
    AppendReportText(bytes, u"=");
    AppendReportText(bytes, value);
    AppendReportText(bytes, kLineEnd);
  } catch (const std::bad_alloc &) {
    bytes.resize(before);
    return false;
  }
  return true;
}

bool IsLineEndAt(const ReportBytes &bytes, size_t at) {
  static constexpr char kCrLf[] = {'\r', 0, '\n', 0};
  return bytes.compare(at, sizeof kCrLf, kCrLf, sizeof kCrLf) == 0;
}

// The first line at or after `from` (a line start) that begins with key=.
size_t FindKeyLine(const ReportBytes &bytes, size_t from, const ReportBytes &keyAndEquals) {
  for (size_t at = bytes.find(keyAndEquals, from); at != ReportBytes::npos;
       at = bytes.find(keyAndEquals, at + 1)) {
    if (at % 2 == 0 && (at == from || (at >= from + 4 && IsLineEndAt(bytes, at - 4)))) return at;
  }
  return ReportBytes::npos;
}

}  // namespace

void AppendReportText(ReportBytes &bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
}

bool AppendIntLine(ReportBytes &bytes, const WChar *key, int32_t value) {
  WChar text[200];
  if (WFormat(text, 200, u"%d", value) < 0) return false;
  return AppendLine(bytes, key, text);
}

bool AppendTextLine(ReportBytes &bytes, const WChar *key, const WChar *text) {
  WChar value[kPathChars];
  LineValue(text, value);
  return AppendLine(bytes, key, value);
}

// As the INI writer sets a key that is there: the first line of the key gets
// the new value, its place and its line end kept.
bool SetTextLine(ReportBytes &bytes, size_t from, const WChar *key, const WChar *text) {
  try {
    ReportBytes keyAndEquals;
    AppendReportText(keyAndEquals, key);
    AppendReportText(keyAndEquals, u"=");
    const size_t at = FindKeyLine(bytes, from, keyAndEquals);
    if (at == ReportBytes::npos) return AppendTextLine(bytes, key, text);
    size_t end = at;
    while (end < bytes.size() && !IsLineEndAt(bytes, end)) end += 2;
    WChar value[kPathChars];
    LineValue(text, value);
    ReportBytes line = keyAndEquals;
    AppendReportText(line, value);
    bytes.replace(at, end - at, line);
  } catch (const std::bad_alloc &) {
    return false;  // the line keeps its old value
  }
  return true;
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
