#include "kelmlog/follow/follower.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/text.h"
#include "kelmlog/platform/file_start.h"
#include "kelmlog/program/print.h"
#include "kelmlog/program/when.h"
#include "platform/file_probe.h"

namespace kelmlog {
namespace {

// Events per query while catching up.
constexpr size_t kPage = 500;
// How often the file is looked at, and how long the follower goes without
// a query even when the file shows no change.
constexpr auto kLookInterval = std::chrono::milliseconds(250);
constexpr auto kRoundAtLeastEvery = std::chrono::seconds(60);
// The SQLite header, which holds the file change counter.
constexpr size_t kHeaderBytes = 100;

uint64_t Mix(uint64_t hash, int64_t value) {
  // FNV-1a over the value's eight bytes.
  for (int i = 0; i < 8; ++i) {
    hash ^= static_cast<uint64_t>(value >> (8 * i)) & 0xff;
    hash *= 1099511628211ull;
  }
  return hash;
}

// What a look at the file sees: its stamp and its header.
std::string Look(const std::u16string &path) {
  kelm::platform::FileStamp stamp;
  std::string head;
  if (path.empty() || !kelm::platform::ReadFileStamp(path.c_str(), stamp) ||
      !kelm::platform::ReadFileStart(path.c_str(), kHeaderBytes, head))
    return {};
  return std::to_string(stamp.size) + ":" + std::to_string(stamp.modified) + ":" + std::to_string(stamp.identity) +
         ":" + head;
}

}  // namespace

std::u16string MainDatabasePath(const RowReader &reader) {
  for (const Row &row : reader.Query(u"pragma database_list;"))
    if (row.size() >= 3 && AsText(row[1]) == "main" && row[2]) return *row[2];
  return {};
}

uint64_t Fingerprint(const EventRecord &event) {
  uint64_t hash = 14695981039346656037ull;
  hash = Mix(hash, event.date);
  hash = Mix(hash, event.source);
  hash = Mix(hash, event.type);
  hash = Mix(hash, event.action ? *event.action : INT64_MIN);
  hash = Mix(hash, event.message);
  for (const std::u16string &param : event.params) {
    for (char16_t unit : param) hash = Mix(hash, unit);
    hash = Mix(hash, -1);  // the end of the parameter
  }
  return hash;
}

void KnownEvents::Add(int64_t id, uint64_t fingerprint) {
  if (entries_.empty() || entries_.back().first < id) {
    entries_.emplace_back(id, fingerprint);
    return;
  }
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(id, uint64_t{0}));
  if (at != entries_.end() && at->first == id)
    at->second = fingerprint;
  else
    entries_.insert(at, {id, fingerprint});
}

std::optional<uint64_t> KnownEvents::Find(int64_t id) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(id, uint64_t{0}));
  if (at == entries_.end() || at->first != id) return std::nullopt;
  return at->second;
}

void KnownEvents::DropAbove(int64_t id) {
  entries_.erase(std::upper_bound(entries_.begin(), entries_.end(), std::make_pair(id, UINT64_MAX)), entries_.end());
}

void KnownEvents::DropBelow(int64_t id) {
  entries_.erase(entries_.begin(), std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(id, uint64_t{0})));
}

Follower::Follower(const RowReader &reader, EventFilter filter, Printer print)
    : reader_(reader), filter_(std::move(filter)), print_(std::move(print)), path_(MainDatabasePath(reader)) {
  filter_.count.reset();
}

void Follower::Seed(const std::vector<EventRecord> &newest, bool all, int64_t greatestId, int64_t viewTime) {
  for (const EventRecord &event : newest) known_.Add(event.id, Fingerprint(event));
  if (!all && !newest.empty())
    known_.floor = std::min_element(newest.begin(), newest.end(), [](const auto &a, const auto &b) {
                     return a.id < b.id;
                   })->id;
  greatest_ = greatestId;
  roundTime_ = viewTime_ = viewTime;
  lastLook_ = Look(path_);
}

void Follower::Resume(const FollowerState &state) {
  for (const auto &[id, fingerprint] : state.known) known_.Add(id, fingerprint);
  known_.floor = state.floor;
  greatest_ = state.greatest;
  // An event that a writer dated before that moment may have been stored
  // after it (an asynchronous context's queue, a wait for the lock): such
  // events are taken as new rather than lost.
  roundTime_ = state.time;
  viewTime_ = state.time - kLateStoreMargin;
  // The file may have changed in any way since: the first look takes a
  // round.
  lastLook_.clear();
}

// Every event there was when the round began is known once it has been
// given to the printer, or was known before: below the floor of the state,
// an event dated before that moment is one of them.
FollowerState Follower::State(int64_t upTo, size_t most) const {
  const auto &entries = known_.entries_;
  const auto end = std::upper_bound(entries.begin(), entries.end(), std::make_pair(upTo, UINT64_MAX));
  const auto begin = static_cast<size_t>(end - entries.begin()) > most ? end - static_cast<ptrdiff_t>(most) : entries.begin();
  FollowerState state;
  state.known.assign(begin, end);
  // Events above upTo that the round has taken but not given out lie above
  // the floor, so that they count as new.
  state.floor = begin == entries.begin() ? std::min(known_.floor, upTo < INT64_MAX ? upTo + 1 : upTo) : begin->first;
  state.greatest = std::max(std::min(greatest_, upTo), state.known.empty() ? int64_t{0} : state.known.back().first);
  state.time = roundTime_;
  return state;
}

// An event of before the start below the known ids has a date of before
// the start too; one that arrived since has not (the clock of the machine
// going back aside).
bool Follower::IsKnown(const EventRecord &event) const {
  if (const auto fingerprint = known_.Find(event.id)) return *fingerprint == Fingerprint(event);
  return event.id < known_.floor && event.date < viewTime_;
}

// Walks down from the greatest id of the last round to the first event
// that is still the one it was: usually that very event, at once.
int64_t Follower::GreatestKept() const {
  int64_t below = greatest_ + 1;
  size_t limit = 1;
  for (;;) {
    const auto events =
        PageEvents(reader_.Query(PageSql("EventsId < " + std::to_string(below), "EventsId desc", limit, true)));
    for (const EventRecord &event : events)
      if (IsKnown(event)) return event.id;
    if (events.size() < limit) return 0;
    below = events.back().id;
    limit = std::min(limit * 16, kPage);
  }
}

void Follower::Round() {
  roundTime_ = Now();
  const int64_t kept = GreatestKept();
  known_.DropAbove(kept);
  // Kept up to date page by page, so that a round that fails half-way goes
  // on after the events it gave to the printer.
  int64_t cursor = greatest_ = kept;
  for (;;) {
    const auto events =
        PageEvents(reader_.Query(PageSql("EventsId > " + std::to_string(cursor), "EventsId", kPage, true)));
    std::vector<EventRecord> shown;
    for (const EventRecord &event : events) {
      known_.Add(event.id, Fingerprint(event));
      if (PassesFilter(filter_, event)) shown.push_back(event);
    }
    Forget();
    if (!shown.empty()) print_(shown);
    if (!events.empty()) greatest_ = cursor = events.back().id;
    if (events.size() < kPage) break;
  }
}

// Keeps what the follower holds bounded.
void Follower::Forget() {
  if (known_.size() <= 2 * kSeedEvents) return;
  // Ids below the smallest one there are of deleted events: forgotten, as
  // an id not held stands for an event not seen.
  known_.DropBelow(FirstNumber(reader_.Query(u"select coalesce(min(EventsId), 0) from Events;")));
  if (known_.size() <= 2 * kSeedEvents) return;
  // Still more (a long catch-up): all but the newest are forgotten as well.
  // An event below them that is dated before this round began was there
  // then, and is told by its date from now on (one stored during the round
  // counts as new, and is taken again rather than lost).
  const int64_t floor = known_.entries_[known_.size() - kSeedEvents].first;
  known_.DropBelow(floor);
  known_.floor = std::max(known_.floor, floor);
  viewTime_ = std::max(viewTime_, roundTime_ - kLateStoreMargin);
}

void Follower::Run() {
  for (;;) RunUntil([] { return false; });
}

void Follower::RunUntil(const std::function<bool()> &stop) {
  auto lastRound = std::chrono::steady_clock::now();
  std::string lastWarning;
  while (!stop()) {
    std::this_thread::sleep_for(kLookInterval);
    // A file that is not there (while it is replaced) is looked at again
    // later: a query now would have the library create an empty one.
    const std::string look = Look(path_);
    if (look.empty()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (look == lastLook_ && now - lastRound < kRoundAtLeastEvery) continue;
    lastLook_ = look;
    lastRound = now;
    try {
      Round();
      lastWarning.clear();
    } catch (const Failure &failure) {
      // Tried again at the next look; said once.
      if (failure.what() != lastWarning) Warn(lastWarning = failure.what());
      lastLook_.clear();
    }
  }
}

}  // namespace kelmlog
