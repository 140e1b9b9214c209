/*
 * Turns a cursor into text and back, and reads or replaces the file that holds it. CursorText and
 * ParseCursor must agree on the order and spelling of the lines, since the parser takes them by
 * position: six fixed lines, the event lines, then the end line. ReadCursor tells a missing file,
 * which is no error, from one that does not parse, which throws with the line number that
 * ParseCursor reports.
 */
#include "kelmlog/forward/cursor_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/text.h"
#include "kelmlog/program/errors.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

constexpr const char *kFirstLine = "kelmlog forward cursor 1";
// A cursor of kCursorEvents lines is some 30 kB; anything far larger is no
// cursor of ours.
constexpr size_t kMaxCursorBytes = 1 << 20;

// "key rest": the rest when the line starts with the key and a space.
std::optional<std::string> Value(const std::string &line, const char *key) {
  const std::string prefix = std::string(key) + " ";
  // The space is part of the prefix, so a longer key does not match: "timer 5" is no "time" line.
  // A key with nothing after its space counts as missing.
  if (line.compare(0, prefix.size(), prefix) != 0 || line.size() == prefix.size()) return std::nullopt;
  return line.substr(prefix.size());
}

// A whole decimal number (a sign allowed), nothing else.
std::optional<int64_t> Number(const std::string &text) {
  // The longest int64, -9223372036854775808, has 20 characters.
  if (text.empty() || text.size() > 20) return std::nullopt;
  char *end = nullptr;
  // strtoll leaves errno alone on success, so an old value would look like an overflow.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // An end short of the terminator refuses "12x", and also a lone "-", where strtoll converts
  // nothing.
  if (errno != 0 || *end != '\0' || text[0] == ' ' || text[0] == '+') return std::nullopt;
  return value;
}

std::optional<int64_t> NumberOf(const std::string &line, const char *key) {
  const auto value = Value(line, key);
  return value ? Number(*value) : std::nullopt;
}

std::optional<std::pair<int64_t, uint64_t>> EventLine(const std::string &line) {
  const auto value = Value(line, "event");
  // With no value, space is npos as well, so the one test below covers a wrong key and a missing
  // second field.
  const size_t space = value ? value->find(' ') : std::string::npos;
  if (space == std::string::npos) return std::nullopt;
  const auto id = Number(value->substr(0, space));
  const std::string hex = value->substr(space + 1);
  // The form that CursorText writes with %016; 16 digits always fit a uint64, so strtoull cannot
  // overflow.
  if (!id || hex.size() != 16 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return std::make_pair(*id, static_cast<uint64_t>(std::strtoull(hex.c_str(), nullptr, 16)));
}

}  // namespace

std::string CursorText(const Cursor &cursor) {
  const FollowerState &s = cursor.state;
  // A floor of INT64_MIN means none and is written as "-"; ParseCursor turns it back.
  std::string text = std::string(kFirstLine) + "\ndatabase " + cursor.database + "\ntarget " + cursor.target +
                     "\ngreatest " + std::to_string(s.greatest) + "\nfloor " +
                     (s.floor == INT64_MIN ? std::string("-") : std::to_string(s.floor)) + "\ntime " +
                     std::to_string(s.time) + "\n";
  for (const auto &[id, fingerprint] : s.known) {
    // At most 6 characters for "event ", 20 for the id, a space, 16 digits and the line feed: 44,
    // so no line is cut.
    char line[64];
    std::snprintf(line, sizeof line, "event %" PRId64 " %016" PRIx64 "\n", id, fingerprint);
    text += line;
  }
  return text + "end " + std::to_string(s.known.size()) + "\n";
}

std::optional<Cursor> ParseCursor(const std::string &text, size_t *badLine) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Takes an index from 0 and reports it from 1; badLine may be null and is set only on failure.
  const auto fail = [&](size_t line) {
    if (badLine) *badLine = line + 1;
    return std::nullopt;
  };
  // A cut file: its last line is wrong.
  if (text.empty() || text.back() != '\n' || lines.size() < 7) return fail(lines.empty() ? 0 : lines.size() - 1);
  if (lines[0] != kFirstLine) return fail(0);
  Cursor cursor;
  const auto database = Value(lines[1], "database");
  const auto target = Value(lines[2], "target");
  const auto greatest = NumberOf(lines[3], "greatest");
  const auto floor = lines[4] == "floor -" ? std::optional<int64_t>(INT64_MIN) : NumberOf(lines[4], "floor");
  const auto time = NumberOf(lines[5], "time");
  if (!database) return fail(1);
  if (!target) return fail(2);
  if (!greatest) return fail(3);
  if (!floor) return fail(4);
  if (!time) return fail(5);
  cursor.database = *database;
  cursor.target = *target;
  cursor.state.greatest = *greatest;
  cursor.state.floor = *floor;
  cursor.state.time = *time;
  // With the least number of lines, 7, last is 6 and the loop does not run: a cursor without
  // events is valid.
  const size_t last = lines.size() - 1;
  for (size_t i = 6; i < last; ++i) {
    const auto event = EventLine(lines[i]);
    // In increasing order of ids, as the follower keeps them.
    if (!event || (!cursor.state.known.empty() && cursor.state.known.back().first >= event->first)) return fail(i);
    cursor.state.known.push_back(*event);
  }
  // The count finds event lines lost from the middle, which the order of ids does not: 5, 6, 9
  // without the 6 still increases, but the end line says 3 and only two were read.
  const auto count = NumberOf(lines[last], "end");
  if (!count || *count != static_cast<int64_t>(cursor.state.known.size())) return fail(last);
  return cursor;
}

std::optional<Cursor> ReadCursor(const std::string &path) {
  const std::u16string wide = kelm::Utf8ToUtf16(path);
  if (kelm::platform::KindOfFile(wide.c_str()) == kelm::platform::FileKind::Missing) return std::nullopt;
  std::string bytes;
  if (!kelm::platform::ReadWholeFile(wide.c_str(), bytes, kMaxCursorBytes))
    throw Failure(kExitDataError, "cannot read the cursor file " + path + " (not a file, or too large for one)");
  size_t line = 0;
  auto cursor = ParseCursor(bytes, &line);
  if (!cursor)
    throw Failure(kExitDataError, "the cursor file " + path + " is damaged or is no cursor of kelmlog forward (line " +
                                      std::to_string(line) + "); it is left as it is: remove it to start anew");
  return cursor;
}

void WriteCursor(const std::string &path, const Cursor &cursor) {
  const std::u16string wide = kelm::Utf8ToUtf16(path);
  // The text is built in full before the file is touched.
  if (!kelm::platform::ReplaceFileContent(wide.c_str(), CursorText(cursor)))
    throw Failure(kExitIoError, "cannot write the cursor file " + path);
}

}  // namespace kelmlog
