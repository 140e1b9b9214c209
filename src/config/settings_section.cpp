#include "config/settings_section.h"

#include <chrono>
#include <iterator>
#include <thread>

#include "platform/file_probe.h"

namespace kelm {
namespace {

// The pauses before the second to the sixth read. A rewrite of a small file
// is over within a millisecond, so the first short pause mostly finds it
// done; doubling pauses still wait out a slower writer, 50 ms in all (a
// refresh runs before the database lock is taken, except for "check limits").
constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(2), std::chrono::milliseconds(4),
                                                 std::chrono::milliseconds(8), std::chrono::milliseconds(16),
                                                 std::chrono::milliseconds(20)};

// A file written within this time (either way: a clock set back) may still
// be in the middle of its rewrite; one untouched for longer is as meant.
constexpr int64_t kMomentMilliseconds = 2000;

bool WrittenAMomentAgo(const platform::FileStamp &stamp) {
  const int64_t age = platform::MillisecondsSinceModified(stamp);
  return age > -kMomentMilliseconds && age < kMomentMilliseconds;
}

// One read between two stamps: true when it can be relied on.
bool ReadOnce(const WChar *path, const WChar *section, bool hadSection, SettingsSection &out) {
  out.entries.clear();
  out.found = false;
  out.stands = false;
  platform::FileStamp before, after;
  if (!platform::ReadQuickFileStamp(path, before)) return true;  // no file: the defaults
  out.found = platform::IniReadSection(section, path, out.entries);
  if (!platform::ReadQuickFileStamp(path, after) || after != before) return false;  // changed meanwhile
  out.stamp = after;
  out.stands = !platform::WrittenWithinTimeStep(after);
  if (out.found || !after.regular) return true;
  return !((after.size == 0 || hadSection) && WrittenAMomentAgo(after));
}

}  // namespace

SettingsSection ReadSettingsSection(const WChar *iniPath, const WChar *section, bool hadSection) {
  SettingsSection read;
  for (size_t pause = 0;; ++pause) {
    if (ReadOnce(iniPath, section, hadSection, read)) {
      read.settled = true;
      return read;
    }
    if (pause == std::size(kPauses)) return read;
    std::this_thread::sleep_for(kPauses[pause]);
  }
}

bool SectionStillStands(const WChar *iniPath, const platform::FileStamp &stamp) {
  platform::FileStamp now;
  return platform::ReadQuickFileStamp(iniPath, now) && now == stamp;
}

}  // namespace kelm
