// The cursor file of kelmlog forward: where it stood, so that a new run goes
// on without missing or repeating an event. A text file:
//   kelmlog forward cursor 1
//   database <the database file's full path>
//   target <the target, as forward names it>
//   greatest <the greatest EventsId looked at>
//   floor <id, or - for none>
//   time <seconds since 1970 UTC>
//   event <EventsId> <fingerprint, 16 hex digits>     (the newest ones sent)
//   end <the number of event lines>
// written in one step (platform/files.h ReplaceFileContent) only after the
// receiver has taken the events it names.
#pragma once

#include <optional>
#include <string>

#include "kelmlog/follow/follower.h"

namespace kelmlog {

struct Cursor {
  std::string database;
  std::string target;
  FollowerState state;
};

// How many of the newest events sent a cursor holds.
constexpr size_t kCursorEvents = 1000;

std::string CursorText(const Cursor &cursor);
// None for a text that is not a whole cursor; line tells the first line
// that is wrong.
std::optional<Cursor> ParseCursor(const std::string &text, size_t *line = nullptr);

// None when there is no file; throws Failure (kExitDataError) for one that
// is no cursor or is damaged.
std::optional<Cursor> ReadCursor(const std::string &path);
// Throws Failure (kExitIoError) when it cannot be written.
void WriteCursor(const std::string &path, const Cursor &cursor);

}  // namespace kelmlog
