#include "config/settings.h"

#include "config/registry.h"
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

// moduleDir, unless the registry names the data directory under the master
// key: a value of up to 259 characters, taken whole.
void ResolveDataDir(const ContextSettings *c, WChar (&dataDir)[kPathChars]) {
  WCopyField(dataDir, kPathChars, c->moduleDir);
  if (!c->regMasterKey[0] || !c->appDataValueName[0]) return;
  WChar value[kPathChars + 1] = {};
  uint32_t size = kPathChars * sizeof(WChar);
  if (ReadRegistryValue(RegistryRoot::LocalMachine, c->regMasterKey, c->appDataValueName, value,
                        &size) == 0)
    WCopyField(dataDir, kPathChars, value);
}

// The paths derived from the data directory, and its EVENTDB folder made.
struct DerivedPaths {
  WChar iniPath[kPathChars];
  WChar dbPath[kPathChars];
};

void DerivePaths(const ContextSettings *c, DerivedPaths &out) {
  WChar dataDir[kPathChars];
  ResolveDataDir(c, dataDir);
  const WChar sep[2] = {platform::PathSeparator(), 0};
  WFormat(out.iniPath, kPathChars, u"%s%s", dataDir, c->iniFileName);
  WFormat(out.dbPath, kPathChars, u"%s%s%s%s", dataDir, kDbFolderName, sep, c->dbFileName);
  WChar folder[kPathChars];
  WFormat(folder, kPathChars, u"%s%s%s", dataDir, kDbFolderName, sep);
  platform::CreateFolder(folder);  // an existing or unmakeable folder shows at open
}

}  // namespace

int32_t RefreshSettings(ContextSettings *c) {
  const int32_t skip = ReadSkipEventDbValue(c);

  WChar iniPath[kPathChars], dbPath[kPathChars];
  {
    std::lock_guard<std::mutex> hold(c->settingsLock);
    WCopyField(iniPath, kPathChars, c->iniPath);
    WCopyField(dbPath, kPathChars, c->dbPath);
  }
  DerivedPaths derived{};
  const bool derive = !iniPath[0] || !dbPath[0];
  if (derive) {
    DerivePaths(c, derived);
    if (!iniPath[0]) WCopyField(iniPath, kPathChars, derived.iniPath);
  }

  RetentionSettings r;
  r.limitMode = platform::IniReadInt(kRetentionSection, kLimitModeKey, kDefaultRetention.limitMode, iniPath);
  r.maxCount = platform::IniReadInt(kRetentionSection, kMaxCountKey, kDefaultRetention.maxCount, iniPath);
  r.maxAgeDays = platform::IniReadInt(kRetentionSection, kMaxAgeDaysKey, kDefaultRetention.maxAgeDays, iniPath);

  std::lock_guard<std::mutex> hold(c->settingsLock);
  c->skipEventDb = skip;
  // Filled in only while empty: a path set meanwhile by a command stays.
  if (derive && !c->iniPath[0]) WCopyField(c->iniPath, kPathChars, derived.iniPath);
  if (derive && !c->dbPath[0]) WCopyField(c->dbPath, kPathChars, derived.dbPath);
  c->limitMode = r.limitMode;
  c->maxCount = r.maxCount;
  c->maxAgeDays = r.maxAgeDays;
  return 1;
}

RetentionSettings ReadRetentionSettings(ContextSettings *c) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  return {c->limitMode, c->maxCount, c->maxAgeDays};
}

int32_t ReadSkipEventDb(ContextSettings *c) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  return c->skipEventDb;
}

void ReadPathField(ContextSettings *c, const WChar (&field)[kPathChars], WChar (&out)[kPathChars]) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  WCopyField(out, kPathChars, field);
}

void SetPathField(ContextSettings *c, WChar (&field)[kPathChars], const WChar *value) {
  std::lock_guard<std::mutex> hold(c->settingsLock);
  WCopyField(field, kPathChars, value);
}

}  // namespace kelm
