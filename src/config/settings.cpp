#include "config/settings.h"

#include <optional>

#include "config/data_dir.h"
#include "config/registry.h"
#include "config/settings_section.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/modules.h"

namespace kelm {
namespace {

constexpr WChar kSkipEventDbValue[] = u"SkipEventDB";
constexpr WChar kDbFolderName[] = u"EVENTDB";

// SkipEventDB under the master key; 0 when it cannot be read. Any value type
// of up to 4 bytes counts.
int32_t ReadSkipEventDbValue(const ContextSettings *c) {
  uint32_t number = 0;
  if (ReadRegistryDword(RegistryRoot::LocalMachine, c->regMasterKey, kSkipEventDbValue, &number) !=
      0)
    return 0;
  return static_cast<int32_t>(number);
}

// The build's default (moduleDir unless the build names a folder), unless the
// registry names the data directory under the master key: a value of up to
// 259 characters, taken whole. A value that cannot be read, or a longer one,
// leaves the default, as the suite's other programs do.
void ResolveDataDir(const ContextSettings *c, WChar (&dataDir)[kPathChars]) {
  WCopyField(dataDir, kPathChars, DefaultDataDir(c->moduleDir));
  if (!c->regMasterKey[0] || !c->appDataValueName[0]) return;
  WChar value[kPathChars + 1] = {};
  uint32_t size = kPathChars * sizeof(WChar);
  // A longer value fails with "more data"; 260 characters without a
  // terminator fit the bytes but not the field.
  if (ReadRegistryValue(RegistryRoot::LocalMachine, c->regMasterKey, c->appDataValueName, value, &size) != 0 ||
      WLength(value) >= kPathChars)
    return;
  WCopyField(dataDir, kPathChars, value);
}

// The paths derived from the data directory, and its EVENTDB folder made.
// A path that does not fit is left empty: cut, it would name another file.
struct DerivedPaths {
  WChar iniPath[kPathChars];
  WChar dbPath[kPathChars];
};

void DerivePaths(const ContextSettings *c, DerivedPaths &out) {
  WChar dataDir[kPathChars];
  ResolveDataDir(c, dataDir);
  const WChar sep[2] = {platform::PathSeparator(), 0};
  if (WFormat(out.iniPath, kPathChars, u"%s%s", dataDir, c->iniFileName) < 0) out.iniPath[0] = 0;
  if (WFormat(out.dbPath, kPathChars, u"%s%s%s%s", dataDir, kDbFolderName, sep, c->dbFileName) < 0)
    out.dbPath[0] = 0;
  WChar folder[kPathChars];
  // An existing or unmakeable folder shows at open.
  if (WFormat(folder, kPathChars, u"%s%s%s", dataDir, kDbFolderName, sep) >= 0)
    platform::CreateFolder(folder);
}

// A retention key of the INI section, read with the number rules of
// GetPrivateProfileIntW (blanks, sign, 0x/0o/0b prefixes, digits up to the
// first other character; 0 and negative numbers keep their meaning). A
// missing or empty value, and a value with no digit after the blanks, the
// sign and the prefix ("thirty", "-", "0x"), give the key's default: Windows
// would read such a text as 0, and 0 days or 0 events would delete every
// event, the one just written too.
RetentionValue RetentionNumber(const platform::IniSection &section, const WChar *key, int32_t def) {
  const std::optional<platform::IniNumber> number = platform::IniSectionNumber(section, key);
  return number && number->hasDigits ? RetentionValue{number->value, true} : RetentionValue{def, false};
}

RetentionKeys RetentionKeysOf(const platform::IniSection &section) {
  return {RetentionNumber(section, kLimitModeKey, kDefaultRetention.limitMode),
          RetentionNumber(section, kMaxCountKey, kDefaultRetention.maxCount),
          RetentionNumber(section, kMaxAgeDaysKey, kDefaultRetention.maxAgeDays)};
}

// Under settingsLock: the file that a settled reading stands for from now on,
// or none.
void KeepReadingStamp(ContextSettings *c, const WChar *iniPath, const SettingsSection &section) {
  if (section.stands) {
    WCopyField(c->iniReadPath, kPathChars, iniPath);
    c->iniReadStamp = section.stamp;
  } else {
    c->iniReadPath[0] = 0;
  }
}

}  // namespace

RetentionKeys ReadRetentionKeys(const WChar *iniPath) {
  return RetentionKeysOf(ReadSettingsSection(iniPath, kRetentionSection, false).entries);
}

bool RefreshSettings(ContextSettings *c) {
  const int32_t skip = ReadSkipEventDbValue(c);

  WChar iniPath[kPathChars], dbPath[kPathChars];
  bool hadSection, readStands;
  platform::FileStamp readStamp;
  {
    std::lock_guard<std::mutex> hold(c->settingsLock);
    WCopyField(iniPath, kPathChars, c->iniPath);
    WCopyField(dbPath, kPathChars, c->dbPath);
    hadSection = c->iniHadSection;
    readStands = iniPath[0] && WEquals(c->iniReadPath, iniPath);
    readStamp = c->iniReadStamp;
  }
  DerivedPaths derived{};
  const bool derive = !iniPath[0] || !dbPath[0];
  if (derive) {
    // A path needed here that does not fit fails the refresh.
    DerivePaths(c, derived);
    if ((!iniPath[0] && !derived.iniPath[0]) || (!dbPath[0] && !derived.dbPath[0])) return false;
    if (!iniPath[0]) WCopyField(iniPath, kPathChars, derived.iniPath);
  }

  // The file as it was at the reading that stands for it: nothing to read.
  const bool unchanged = readStands && SectionStillStands(iniPath, readStamp);
  const SettingsSection section =
      unchanged ? SettingsSection{} : ReadSettingsSection(iniPath, kRetentionSection, hadSection);
  const RetentionKeys keys = RetentionKeysOf(section.entries);

  std::lock_guard<std::mutex> hold(c->settingsLock);
  c->skipEventDb = skip;
  // Filled in only while empty: a path set meanwhile by a command stays.
  if (derive && !c->iniPath[0]) WCopyField(c->iniPath, kPathChars, derived.iniPath);
  if (derive && !c->dbPath[0]) WCopyField(c->dbPath, kPathChars, derived.dbPath);
  // A file still mid-change leaves the settings of the last reading.
  if (unchanged || !section.settled) return true;
  KeepReadingStamp(c, iniPath, section);
  c->iniHadSection = section.found;
  c->limitMode = keys.limitMode.value;
  c->maxCount = keys.maxCount.value;
  c->maxAgeDays = keys.maxAgeDays.value;
  c->queueBounds = QueueBoundsOf(section.entries);
  return true;
}

RetentionSettings ReadRetentionSettings(ContextSettings *c) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  return {c->limitMode, c->maxCount, c->maxAgeDays};
}

QueueBounds ReadQueueBoundsSetting(ContextSettings *c) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  return c->queueBounds;
}

int32_t ReadSkipEventDb(ContextSettings *c) {
  return c->skipEventDb.load(std::memory_order_relaxed);
}

void ReadPathField(ContextSettings *c, const WChar (&field)[kPathChars], WChar (&out)[kPathChars]) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  WCopyField(out, kPathChars, field);
}

bool SetPathField(ContextSettings *c, WChar (&field)[kPathChars], const WChar *value) {
  if (WLength(value) >= kPathChars) return false;
  std::lock_guard<std::mutex> hold(c->settingsLock);
  WCopyField(field, kPathChars, value);
  return true;
}

}  // namespace kelm
