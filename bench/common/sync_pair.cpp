/*
 * Times the same event written through the library and directly with SQLite, adding the
 * nanoseconds and event counts of each side over the rounds. The constructor prepares settings,
 * databases and connections and sets ok_ only at its end. RunRound then feeds the two sides in
 * blocks, and Report turns the sums into means. ok_ is the one shared failure flag: the first
 * failed write clears it for good, later rounds do nothing, and Report then gives no figures.
 */
#include "sync_pair.h"

#include <chrono>
#include <system_error>

#include "direct_limits.h"
#include "platform/clock.h"
#include "platform/modules.h"
#include "timing.h"

namespace kelm::bench {
namespace {

constexpr int kBlockEvents = 10;
constexpr int kFloorEvents = 10000;
// Rounds counted from 0 run the floor at 3, 7, 11 and so on, so the 40 rounds of kSyncRounds hold
// ten floor transactions.
constexpr int kFloorEveryRounds = 4;

int32_t Now() { return static_cast<int32_t>(platform::CurrentTimeSeconds()); }

std::filesystem::path MemoryFolderRoot() {
  return platform::PathSeparator() == u'/' ? "/dev/shm" : "Z:\\dev\\shm";
}

}  // namespace

TmpfsFolder::TmpfsFolder() {
  std::error_code ec;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path dir = MemoryFolderRoot() / ("kelm-bench-" + std::to_string(stamp));
  // create_directory also returns false when the folder already exists. dir_ then stays empty, and
  // the destructor cannot remove a folder this object did not make.
  if (std::filesystem::create_directory(dir, ec)) dir_ = dir;
}

TmpfsFolder::~TmpfsFolder() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

SyncWritePair::SyncWritePair(const Installation &inst, const Retention &limit,
                             const std::string &name, const std::filesystem::path &folder)
    : inst_(inst),
      limit_(limit),
      prefix_(name.empty() ? "sync." : "sync." + name + "."),
      directPath_(folder.empty() ? inst.referencePath(name.empty() ? "sync" : "sync-" + name)
                                 : folder / "direct.db") {
  // The three databases share one folder, so their syncs and file operations meet the same file
  // system.
  const std::filesystem::path libraryPath =
      folder.empty() ? inst_.databasePath() : folder / "kelmevent.db";
  const std::filesystem::path floorPath =
      folder.empty() ? inst_.referencePath("floor") : folder / "floor.db";
  // The settings are written before the context is opened below.
  if (folder.empty())
    inst_.WriteSettings(limit_);
  else
    Installation::WriteSettingsFile(folder / "kelmwin.ini", limit_);
  for (const std::filesystem::path &path : {libraryPath, directPath_, floorPath})
    Installation::RemoveDatabase(path);
  // An early return leaves ok_ false and context_ null; RunRound and Report test ok_ first, so
  // neither touches the null pointer.
  if (!CreateSchema(inst_.sqlite(), directPath_) || !CreateSchema(inst_.sqlite(), floorPath))
    return;
  context_ = folder.empty() ? std::make_unique<Context>(inst_.library(), false)
                            : std::make_unique<Context>(inst_.library(), false,
                                                        libraryPath.u16string(),
                                                        (folder / "kelmwin.ini").u16string());
  floor_ = std::make_unique<PreparedStore>(inst_.sqlite(), floorPath);
  ok_ = context_->ok() && floor_->ok();
}

void SyncWritePair::LibraryBlock() {
  const auto from = Clock::now();
  for (int i = 0; i < kBlockEvents && ok_; ++i)
    ok_ = WriteBenchEvent(inst_.library(), context_->get()) == 0;
  library_.ns += NanosecondsBetween(from, Clock::now());
  // Counts the whole block even when the loop stopped early, which cannot falsify a mean because
  // Report refuses once ok_ is false.
  library_.events += kBlockEvents;
}

void SyncWritePair::DirectBlock() {
  const auto from = Clock::now();
  for (int i = 0; i < kBlockEvents && ok_; ++i)
    ok_ = limit_.limitMode == 0
              ? StoreEventOwnConnection(inst_.sqlite(), directPath_)
              : StoreAndCheckOwnConnection(inst_.sqlite(), directPath_, 1, limit_);
  direct_.ns += NanosecondsBetween(from, Clock::now());
  direct_.events += kBlockEvents;
}

void SyncWritePair::FloorTransaction() {
  const auto from = Clock::now();
  // Testing ok_ first skips the transaction when a block of this round has failed.
  ok_ = ok_ && floor_->StoreEvents(kFloorEvents, Now(), 0);
  floorSide_.ns += NanosecondsBetween(from, Clock::now());
  floorSide_.events += kFloorEvents;
}

void SyncWritePair::RunRound(int round) {
  if (!ok_) return;
  if (round % 2 == 0) {
    LibraryBlock();
    DirectBlock();
  } else {
    DirectBlock();
    LibraryBlock();
  }
  // The floor has no limit: it is measured with the pair without one.
  if (limit_.limitMode == 0 && round % kFloorEveryRounds == kFloorEveryRounds - 1)
    FloorTransaction();
}

bool SyncWritePair::Report(Figures &figures) const {
  if (!ok_ || !NewestEventHasBenchParams(inst_.library(), context_->get())) return false;
  auto perEventMs = [](const Side &side) {
    // For example, 800,000,000 ns over 400 events is 800 ms / 400 = 2 ms per event.
    return side.events ? static_cast<double>(side.ns) / 1e6 / static_cast<double>(side.events)
                       : 0.0;
  };
  figures[prefix_ + "library.ms"] = perEventMs(library_);
  figures[prefix_ + "direct.ms"] = perEventMs(direct_);
  // Under a limit no floor transaction runs, so the figure is left out and not set to 0.
  if (floorSide_.events) figures[prefix_ + "floor.ms"] = perEventMs(floorSide_);
  return true;
}

}  // namespace kelm::bench
