#include "submission.h"

#include <fstream>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "write/batch_interval.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kLockBlocks = 40;
constexpr int kLockBlockCalls = 500;
// A writer waits kBatchInterval between its batches; these are its wake-ups'
// marks.
constexpr auto kHalfInterval = kBatchInterval / 2;
constexpr auto kPastWakeUp = kBatchInterval + std::chrono::milliseconds(200);
constexpr auto kMargin = std::chrono::milliseconds(150);

int64_t Now() { return platform::CurrentTimeSeconds(); }

bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool Touch(const fs::path &path) {
  std::ofstream out(path);
  return static_cast<bool>(out);
}

fs::path Control(const fs::path &dir, const char *what, int round) {
  return dir / (std::string(what) + "-" + std::to_string(round));
}

// Events in the database, read directly. Only while the writer waits for
// the lock held elsewhere: a reader outside the lock could make a writer's
// COMMIT fail as busy.
int64_t StoredEventsWhileLocked(const Installation &inst) {
  return CountEvents(inst.sqlite(), inst.databasePath());
}

bool TimedBlock(const LibraryExports &lib, EvtLogContext *context, int calls,
                std::vector<int64_t> &samples) {
  for (int i = 0; i < calls; ++i)
    if (!TimedCall(samples, [&] { return WriteBenchEvent(lib, context) == 0; })) return false;
  return true;
}

}  // namespace

void Barrier::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  const uint64_t generation = generation_;
  if (++waiting_ == count_) {
    waiting_ = 0;
    ++generation_;
    changed_.notify_all();
    return;
  }
  changed_.wait(hold, [&] { return generation_ != generation; });
}

const char *SubjectName(Subject subject) {
  switch (subject) {
    case kLibrary:
      return "library";
    case kFormat:
      return "format";
    case kLeanFormat:
      return "lean";
    case kFloor:
      return "floor";
    case kMemcpyFloor:
      return "memcpy";
    case kSpdlogOwn:
      return "spdlog.own";
    default:
      return "spdlog";
  }
}

int BlockCalls(int threads) { return threads == 1 ? 2000 : 1000; }

Submitter::Submitter(const LibraryExports &lib, SpdlogReference &spdlog)
    : lib_(lib), spdlog_(spdlog), context_(lib, true), paramList_(ExpectedParamList()) {
  for (auto &s : samples_) s.reserve(static_cast<size_t>(kRounds * BlockCalls(1)));
}

bool Submitter::Call(Subject subject) {
  switch (subject) {
    case kLibrary:
      return WriteBenchEvent(lib_, context_.get()) == 0;
    case kFormat:
      return format_.FormatAndPush(Now());
    case kLeanFormat:
      return leanFormat_.LeanFormatAndPush(Now());
    case kSpdlogOwn:
      ownSpdlog_.Log();
      return true;
    case kFloor:
      return floor_.Push(paramList_.c_str(), Now());
    case kMemcpyFloor:
      return memcpyFloor_.Push(paramList_.c_str(), paramList_.size(), Now());
    default:
      spdlog_.Log();
      return true;
  }
}

void Submitter::RunRound(Barrier &barrier, int round, int calls) {
  for (int i = 0; i < kSubjects; ++i) {
    const auto subject = static_cast<Subject>((round + i) % kSubjects);
    barrier.Wait();
    if (!ok()) continue;
    std::vector<int64_t> &samples = samples_[subject];
    for (int c = 0; c < calls && !failed_; c += kCallsPerSample) {
      const auto from = Clock::now();
      bool ok = true;
      for (int g = 0; g < kCallsPerSample; ++g) ok = Call(subject) && ok;
      const auto to = Clock::now();
      samples.push_back((NanosecondsBetween(from, to) + kCallsPerSample / 2) / kCallsPerSample);
      failed_ = !ok;
    }
  }
}

void Submitter::Report(SampleStore &store, int threads) const {
  if (!ok()) return;
  for (int s = 0; s < kSubjects; ++s)
    store.Add(SubmitSampleName(threads, SubjectName(static_cast<Subject>(s))), samples_[s]);
}

// Tells the helper to end (releasing the lock if it holds it) and waits for
// it, on every way out of the measurement, before the context closes.
class HolderSession {
 public:
  explicit HolderSession(const fs::path &control) : control_(control) {}
  ~HolderSession() {
    if (!started_) return;
    Touch(control_ / "quit");
    WaitFor([&] { return fs::exists(control_ / "done"); }, std::chrono::seconds(10));
  }
  bool Start(const std::function<bool(const fs::path &)> &startHolder) {
    started_ = startHolder(control_);
    return started_;
  }
  bool Take(int round) {
    Touch(Control(control_, "take", round));
    return WaitFor([&] { return fs::exists(Control(control_, "held", round)); },
                   std::chrono::seconds(10));
  }
  void Release(int round) { Touch(Control(control_, "release", round)); }

 private:
  fs::path control_;
  bool started_ = false;
};

bool MeasureWhileLockHeld(const Installation &inst,
                          const std::function<bool(const fs::path &)> &startHolder,
                          SampleStore &samples, Figures &figures, std::string &error) {
  inst.WriteSettings(Retention{});
  Installation::RemoveDatabase(inst.databasePath());
  const fs::path control = inst.dir() / "lock-control";
  std::error_code ec;
  fs::remove_all(control, ec);
  fs::create_directories(control, ec);
  const LibraryExports &lib = inst.library();
  std::vector<int64_t> idle, waiting;
  bool verified = true;
  auto fail = [&](const char *why) {
    error = why;
    return false;
  };
  {
    // The idle side first: its writer wakes 2 s and 4 s after this, with
    // nothing queued at the first wake-up.
    Context idleContext(lib, true);
    const auto idleOpened = Clock::now();
    std::this_thread::sleep_for(kHalfInterval);
    // The waiting side a second later, with one event queued: its writer
    // wakes 3 s after the first open, takes the event and waits for the lock.
    Context waitingContext(lib, true);
    HolderSession holder(control);  // ends (giving up the lock) before the contexts close
    if (!idleContext.ok() || !waitingContext.ok()) return fail("open failed");
    if (WriteBenchEvent(lib, waitingContext.get()) != 0) return fail("write failed");
    if (!holder.Start(startHolder)) return fail("the lock holder did not start");
    if (!holder.Take(0)) return fail("the lock holder did not take the lock");
    std::this_thread::sleep_until(idleOpened + kHalfInterval + kPastWakeUp);
    verified = StoredEventsWhileLocked(inst) == 0;
    // Alternating blocks, all before the idle side's second wake-up.
    const auto deadline = idleOpened + 2 * kBatchInterval - kMargin;
    for (int block = 0; block < kLockBlocks && Clock::now() < deadline; ++block) {
      const bool waitingFirst = block % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        const bool onWaiting = (side == 0) == waitingFirst;
        if (!TimedBlock(lib, (onWaiting ? waitingContext : idleContext).get(), kLockBlockCalls,
                        onWaiting ? waiting : idle))
          return fail("write failed");
      }
    }
    verified = verified && StoredEventsWhileLocked(inst) == 0;
    holder.Release(0);
  }
  samples.Add("submit.idle.library", idle);
  samples.Add("submit.blocked.library", waiting);
  figures["submit.blocked.verified"] = verified ? 1 : 0;
  return true;
}

}  // namespace kelm::bench
