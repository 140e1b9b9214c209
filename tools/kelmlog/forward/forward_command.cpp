#include "kelmlog/forward/forward_command.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "common/text.h"
#include "kelmlog/follow/follower.h"
#include "kelmlog/forward/cursor_file.h"
#include "kelmlog/forward/cursor_name.h"
#include "kelmlog/forward/forward_target.h"
#include "kelmlog/forward/forwarded_event.h"
#include "kelmlog/forward/journal_message.h"
#include "kelmlog/forward/send_rate.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/host/host.h"
#include "kelmlog/platform/socket.h"
#include "kelmlog/platform/stop_signal.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "kelmlog/program/when.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

constexpr auto kFirstWait = std::chrono::milliseconds(250);
constexpr auto kLongestWait = std::chrono::seconds(10);
constexpr int kOnceTries = 3;

// Ends the run from inside the follower's printer: a stop request (no
// failure) or a failure that must not be taken for a passing one.
struct RunEnded {
  std::optional<Failure> failure;
};

// Waits, waking for a stop request; false when one came.
bool WaitUnlessStopped(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    if (kelm::platform::StopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !kelm::platform::StopRequested();
}

class Forwarder {
 public:
  Forwarder(Host &host, const ForwardOptions &options, Target target, Cursor cursor, std::string cursorPath)
      : host_(host),
        options_(options),
        sender_(std::move(target)),
        cursor_(std::move(cursor)),
        cursorPath_(std::move(cursorPath)),
        hostname_(kelm::platform::MachineName()),
        rate_(options.rate ? *options.rate : sender_.target().kind == TargetKind::kUdp ? kDefaultUdpRate : 0) {}

  void Attach(const Follower &follower) { follower_ = &follower; }

  // Writes the cursor with what the follower knows of the events up to
  // the id.
  void Save(int64_t upTo) {
    cursor_.state = follower_->State(upTo, kCursorEvents);
    try {
      WriteCursor(cursorPath_, cursor_);
    } catch (const Failure &failure) {
      // Not for the follower to take as a passing failure of reading.
      throw RunEnded{failure};
    }
  }

  // The follower's printer: every event sent, in order, or the run ends. A
  // stop request ends it before the next send, the cursor at the last one.
  void Deliver(const std::vector<EventRecord> &events) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (kelm::platform::StopRequested() || !rate_.Take()) StopAfter();
      const std::string message = Message(events[i]);
      for (int tries = 1; !sender_.Send(message); ++tries) {
        if (kelm::platform::LastSocketFailure() == kelm::platform::SocketFailure::kInterrupted) StopAfter();
        if (tries == 1) SaveSent();
        Wait(tries, events[i].id);
      }
      lastSent_ = events[i].id;
      waited_ = false;
    }
    if (!events.empty()) Save(events.back().id);
  }

  // The end of a run (settle: one that did not fail): a datagram refused
  // last is sent again (a few tries), and refusals are told of. The exit
  // status.
  int Finish(bool settle) {
    for (int tries = 1; settle && !sender_.Settle() && tries <= kOnceTries; ++tries)
      if (!WaitUnlessStopped(kFirstWait * (1 << (tries - 1)))) break;
    if (sender_.lastInDoubt()) {
      try {
        SaveSent();
      } catch (const RunEnded &ended) {
        if (ended.failure) throw *ended.failure;
      }
    }
    if (sender_.refused() == 0 && sender_.failedHere() == 0) return 0;
    const std::string here = sender_.failedHere() == 0 ? std::string()
                                                       : ", and " + std::to_string(sender_.failedHere()) +
                                                             " sends failed here (as the first warning said)";
    Warn(std::to_string(sender_.refused()) + " of " + std::to_string(sender_.sent()) +
         " datagrams were refused by the receiver" + here +
         " (each sent again, or left for the next run); UDP tells nothing of datagrams lost otherwise: --rate "
         "paces the sends, tcp: confirms them");
    return kExitTempFail;
  }

 private:
  std::string Message(const EventRecord &event) {
    const ForwardedEvent forwarded = Forwarded(host_.catalog(), event);
    if (sender_.target().kind == TargetKind::kJournal) return JournalEntry(forwarded, options_.facility);
    return SyslogMessage(forwarded, options_.facility, hostname_);
  }

  [[noreturn]] void StopAfter() {
    SaveSent();
    throw RunEnded{};
  }

  // The cursor at the last event sent in this run, or before it while the
  // receiver may have refused it (it goes again next time).
  void SaveSent() {
    if (lastSent_ > 0) Save(sender_.lastInDoubt() ? lastSent_ - 1 : lastSent_);
  }

  // After a failed send: a warning (once for each time the receiver goes
  // away), then a wait that grows, or the end of a run with --once.
  void Wait(int tries, int64_t id) {
    const std::string what = "cannot forward to " + sender_.target().name + ": " + sender_.error();
    if (options_.once && tries >= kOnceTries) {
      SaveSent();
      const int64_t from = sender_.lastInDoubt() ? lastSent_ : id;
      throw RunEnded{Failure(kExitUnavailable, what + "; the events from id " + std::to_string(from) +
                                                   " on are left for the next run")};
    }
    if (!waited_) Warn(what + "; trying again");
    waited_ = true;
    const auto wait = std::min<std::chrono::milliseconds>(kFirstWait * (1 << std::min(tries - 1, 6)), kLongestWait);
    if (!WaitUnlessStopped(wait)) throw RunEnded{};
  }

  Host &host_;
  const ForwardOptions &options_;
  Sender sender_;
  Cursor cursor_;
  std::string cursorPath_;
  std::string hostname_;
  const Follower *follower_ = nullptr;
  bool waited_ = false;
  int64_t lastSent_ = 0;  // the id of the last event that went in this run
  SendRate rate_;
};

// Where a first run starts: the newest events known (only new ones
// forwarded), or, for --since and --oldest, none known and everything after
// the newest event dated before WHEN taken as new.
void StartFresh(Follower &follower, const RowReader &log, const ForwardOptions &options) {
  if (!options.oldest && options.since.empty()) {
    const int64_t viewTime = Now();
    const int64_t greatest = FirstNumber(log.Query(u"select coalesce(max(EventsId), 0) from Events;"));
    const auto newest = PageEvents(log.Query(PageSql("1", "EventsId desc", Follower::kSeedEvents, true)));
    follower.Seed(newest, newest.size() < Follower::kSeedEvents, greatest, viewTime);
    if (options.once && greatest > 0)
      Warn("a first run starts with the events that arrive from now on: the cursor now stands after event " +
           std::to_string(greatest) + "; --oldest or --since WHEN (with --reset-cursor) send those there are");
    return;
  }
  FollowerState state;
  if (!options.oldest) {
    const int64_t since = *ParseWhen(options.since, Now());
    state.greatest = FirstNumber(log.Query(kelm::Utf8ToUtf16(
        "select coalesce(max(EventsId), 0) from Events where Date < " + std::to_string(since) + ";")));
    // Below that id, every event dated before WHEN is taken as sent.
    state.floor = INT64_MAX;
    state.time = since + Follower::kLateStoreMargin;
  }
  follower.Resume(state);
}

// The default cursor file; one of the name of earlier versions that names
// this very target is moved to it first.
std::string DefaultCursor(const std::string &database, const Target &target) {
  const std::string path = DefaultCursorPath(database, target);
  const std::string earlier = EarlierCursorPath(database, target);
  const auto exists = [](const std::string &file) { return kelm::platform::FileExists(kelm::Utf8ToUtf16(file).c_str()); };
  if (earlier.empty() || exists(path) || !exists(earlier)) return path;
  std::optional<Cursor> old;
  try {
    old = ReadCursor(earlier);
  } catch (const Failure &) {
    return path;  // not this target's to take over
  }
  if (old && old->target == target.name &&
      !kelm::platform::MoveNoReplace(kelm::Utf8ToUtf16(earlier).c_str(), kelm::Utf8ToUtf16(path).c_str()))
    return earlier;
  return path;
}

// The stored cursor, when it is one for this database and target and the
// options do not start anew.
std::optional<Cursor> StoredCursor(const std::string &path, const std::string &database, const Target &target,
                                   const ForwardOptions &options) {
  const std::optional<Cursor> stored = ReadCursor(path);
  if (!stored) return stored;
  if (stored->database != database)
    throw Failure(kExitDataError, "the cursor file " + path + " is of another database (" + stored->database +
                                      "); name another one with --cursor");
  if (stored->target != target.name)
    throw Failure(kExitDataError, "the cursor file " + path + " is of another target (" + stored->target +
                                      "); name another one with --cursor");
  if (options.resetCursor) return std::nullopt;
  // A service's command line keeps its first run's options: they do not
  // stop it from going on.
  if (options.oldest || !options.since.empty())
    Warn(std::string(options.oldest ? "--oldest" : "--since") + " applies to a first run only: going on from the cursor file " +
         path + " (after event " + std::to_string(stored->state.greatest) +
         "); add --reset-cursor to start there anew (events sent before may go again)");
  return stored;
}

}  // namespace

int RunForward(const GlobalOptions &global, const ForwardOptions &options) {
  const Target target = ParseTarget(options.to, options.socket);
  CheckTargetPresent(target);
  Host host(global);
  auto log = host.OpenForReading();
  const std::string database = kelm::Utf16ToUtf8(MainDatabasePath(*log));
  const std::string cursorPath = options.cursor.empty() ? DefaultCursor(database, target) : options.cursor;
  const std::optional<Cursor> stored = StoredCursor(cursorPath, database, target, options);

  Forwarder forwarder(host, options, target, Cursor{database, target.name, {}}, cursorPath);
  Follower follower(*log, EventFilter{}, [&](const std::vector<EventRecord> &events) { forwarder.Deliver(events); });
  forwarder.Attach(follower);
  kelm::platform::CatchStopRequests();
  try {
    if (stored) {
      follower.Resume(stored->state);
    } else {
      StartFresh(follower, *log, options);
      forwarder.Save(INT64_MAX);
    }
    if (options.once)
      follower.Round();
    else
      follower.RunUntil(kelm::platform::StopRequested);
  } catch (const RunEnded &ended) {
    if (ended.failure) {
      forwarder.Finish(false);
      throw *ended.failure;
    }
  }
  return forwarder.Finish(true);
}

}  // namespace kelmlog
