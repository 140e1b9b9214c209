// --follow: new events as they arrive, never one missed or shown twice.
//
// SQLite gives a new event the greatest EventsId plus one (the key is not
// AUTOINCREMENT), so once the newest events are deleted, their ids come
// again. Every event that arrives after some other event has an id above
// all that event's survivors; so the follower keeps what it knows of each
// event (a fingerprint of its row, by id), finds the greatest id whose row
// is still the one it knew, and takes every event above it as new. That
// holds across deletions (remove, the age and count limits, an emptied
// table), compaction (which keeps the ids) and a replaced file (where the
// rows of the old file that the new one still holds count as known).
//
// It looks at the file between rounds (its stamp and SQLite's change
// counter in the header) and queries only when the file changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelmlog/events/event_selection.h"
#include "kelmlog/host/row_reader.h"

namespace kelmlog {

// A fingerprint of an event: date, source, type, action, message and
// parameters. Two events alike in all of these at the same id are taken for
// one.
uint64_t Fingerprint(const EventRecord &event);

// What the follower knows: fingerprints by id (kept in the order of ids),
// and below floor the ids of events of before the start that it does not
// hold one by one.
class KnownEvents {
 public:
  void Add(int64_t id, uint64_t fingerprint);
  std::optional<uint64_t> Find(int64_t id) const;
  void DropAbove(int64_t id);
  void DropBelow(int64_t id);
  size_t size() const { return entries_.size(); }

  int64_t floor = INT64_MIN;

 private:
  std::vector<std::pair<int64_t, uint64_t>> entries_;
  friend class Follower;
};

// What a follower knows, enough to go on from where it stood in another
// process: the fingerprints of the newest events it took (by id), the floor
// below which an event dated before time counts as taken, and the greatest
// id it had looked at.
struct FollowerState {
  std::vector<std::pair<int64_t, uint64_t>> known;
  int64_t floor = INT64_MIN;
  int64_t greatest = 0;
  int64_t time = 0;
};

// The path of the main database of the reader's connection.
std::u16string MainDatabasePath(const RowReader &reader);

class Follower {
 public:
  using Printer = std::function<void(const std::vector<EventRecord> &)>;

  // Starts from a view of the database: the newest events (in any order;
  // all tells whether they are every event there was), its greatest id and
  // the time of the view.
  Follower(const RowReader &reader, EventFilter filter, Printer print);
  void Seed(const std::vector<EventRecord> &newest, bool all, int64_t greatestId, int64_t viewTime);

  // Goes on from a state that State gave.
  void Resume(const FollowerState &state);
  // What it knows of the events up to the id (those the printer has been
  // given), at most the newest most of them.
  FollowerState State(int64_t upTo, size_t most) const;

  // Rounds until the process ends, or until stop tells it to.
  [[noreturn]] void Run();
  void RunUntil(const std::function<bool()> &stop);
  // One round: prints the events that are new since the last one.
  void Round();

  // How long after its date an event may still be stored (Resume takes
  // events dated so late before the state's time as new).
  static constexpr int64_t kLateStoreMargin = 60;
  // How many of the newest events a view gives the follower to know.
  static constexpr size_t kSeedEvents = 10000;

 private:
  int64_t GreatestKept() const;
  bool IsKnown(const EventRecord &event) const;
  void Forget();

  const RowReader &reader_;
  EventFilter filter_;
  Printer print_;
  KnownEvents known_;
  int64_t greatest_ = 0;
  int64_t viewTime_ = 0;
  int64_t roundTime_ = 0;  // when the last round began
  std::u16string path_;
  std::string lastLook_;
};

}  // namespace kelmlog
