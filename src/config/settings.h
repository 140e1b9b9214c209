// The settings of a context: the names fixed at initialisation, the INI and
// database paths, SkipEventDB and the retention settings, with their refresh.
// Settings are read afresh at every use (the INI file only when its stamp
// changed since the reading that stands for it); a context's writer thread and a
// caller may refresh at the same time, so the fields are written and read as
// a whole under settingsLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "config/queue_bounds.h"
#include "platform/file_probe.h"

namespace kelm {

struct ContextSettings {
  WChar regMasterKey[kPathChars] = {};
  WChar appDataValueName[kPathChars] = {};
  WChar iniFileName[kPathChars] = {};
  WChar iniPath[kPathChars] = {};
  WChar moduleDir[kPathChars] = {};
  WChar dbFileName[kPathChars] = {};
  WChar dbPath[kPathChars] = {};
  WChar sqliteDllPath[kPathChars] = {};
  int32_t limitMode = 0;
  int32_t maxCount = 0;
  int32_t maxAgeDays = 0;
  // Read by every submission without the lock: set only under it, by a
  // refresh.
  std::atomic<int32_t> skipEventDb{0};
  // The last refresh that could rely on the INI file found the section there.
  // A refresh that finds the file mid-change keeps the settings of the last
  // one that could (none before the first: no limit).
  bool iniHadSection = false;
  // What an asynchronous context's writer may hold, from the same reading.
  QueueBounds queueBounds = kDefaultQueueBounds;
  // The file that the last settled reading stands for (its path and stamp;
  // the path empty when none does): while it keeps that stamp, a refresh
  // keeps the settings above without reading it.
  WChar iniReadPath[kPathChars] = {};
  platform::FileStamp iniReadStamp;

  // Guards the fields that a refresh or a command changes (the paths, the
  // retention settings): held only to copy them.
  std::mutex settingsLock;
};

// The limit that the limit check applies.
struct RetentionSettings {
  int32_t limitMode;
  int32_t maxCount;
  int32_t maxAgeDays;
};

// Where the INI file sets the limit, and what holds where it does not.
inline constexpr WChar kRetentionSection[] = u"EVENTLOG";
inline constexpr WChar kLimitModeKey[] = u"LimitEventLogDatabase";
inline constexpr WChar kMaxCountKey[] = u"MaxCountOfEventLogEntries";
inline constexpr WChar kMaxAgeDaysKey[] = u"MaxAgeOfEventLogEntries";
inline constexpr RetentionSettings kDefaultRetention{1, 1000, 30};

// One retention key as a refresh reads it from the INI file's section (all
// three from one read): fromFile is false where the key's default holds (no
// file, no key, an empty value, or a value without any digit).
struct RetentionValue {
  int32_t value;
  bool fromFile;
};
struct RetentionKeys {
  RetentionValue limitMode, maxCount, maxAgeDays;
};
RetentionKeys ReadRetentionKeys(const WChar *iniPath);

// True, or false when a path it has to compute from the data directory does
// not fit its field (nothing is cut then, and the fields stay as they were).
// Every other source has a silent fallback.
[[nodiscard]] bool RefreshSettings(ContextSettings *settings);

// Consistent copies of the settings, for their readers.
RetentionSettings ReadRetentionSettings(ContextSettings *settings);
QueueBounds ReadQueueBoundsSetting(ContextSettings *settings);
int32_t ReadSkipEventDb(ContextSettings *settings);
// Copies a path field of the settings under the lock.
void ReadPathField(ContextSettings *settings, const WChar (&field)[kPathChars],
                   WChar (&out)[kPathChars]);
// Sets a path field under the lock; false, and the field unchanged, when the
// value does not fit.
[[nodiscard]] bool SetPathField(ContextSettings *settings, WChar (&field)[kPathChars],
                                const WChar *value);

}  // namespace kelm
