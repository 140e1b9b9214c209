#include "api/context_resources.h"

#include "config/text_table.h"

namespace kelm {

const WChar kBuiltInSourceSpec[] = u"EventViewer;evviewres.dll;245;";

namespace {

// The table, freed when the owner goes.
struct TableHolder {
  TextResourceTable *table = nullptr;
  ~TableHolder() { FreeTextTable(table); }
};

// moduleDir: drive and directory of the library's own file. False when the
// file name is unknown or too long for the field: the library's folder is
// then not known, and nothing is loaded by a bare name in its place.
bool SetModuleDir(EvtLogContext *context, platform::ModuleHandle libraryModule) {
  context->settings.moduleDir[0] = 0;
  std::u16string path = platform::ModuleFilePath(libraryModule);
  if (path.empty()) return false;
  std::u16string drive, dir;
  platform::SplitDriveDir(path.c_str(), drive, dir);
  if (dir.empty()) return false;
  if (WFormat(context->settings.moduleDir, kPathChars, u"%s%s", drive.c_str(), dir.c_str()) < 0) {
    context->settings.moduleDir[0] = 0;
    return false;
  }
  return true;
}

// "%s%s" of the folder and a file name into a path field. False (and an
// empty field) when the path does not fit: a cut path would name another file.
bool JoinPath(WChar *out, const WChar *dir, const WChar *name) {
  if (WFormat(out, kPathChars, u"%s%s", dir, name) >= 0) return true;
  out[0] = 0;
  return false;
}

void SetDefaults(EvtLogContext *context, WChar *sqliteName) {
  context->settings.regMasterKey[0] = 0;
  context->settings.appDataValueName[0] = 0;
  WCopy(context->settings.iniFileName, kPathChars, u"kelmwin.ini");
  WCopy(context->settings.dbFileName, kPathChars, u"kelmevent.db");
  // Always replaced by the table's value (or emptied) once a table loads.
  WCopy(sqliteName, kPathChars, u"sqlite3.dll");
}

void ReadNames(TextResourceTable *table, EvtLogContext *context, WChar *sqliteName) {
  SelectRegMasterKey(table, context->settings.regMasterKey, kPathChars);
  GetTextValue(table, u"#REG_APPDATADIR", context->settings.appDataValueName, kPathChars);
  GetTextValue(table, u"#DEF_INI_FILENAME", context->settings.iniFileName, kPathChars);
  GetTextValue(table, u"#DEF_FN_FW_LOGFILE", context->settings.dbFileName, kPathChars);
  GetTextValue(table, u"#DEF_FN_FW_SQLITE", sqliteName, kPathChars);
}

// The message-source description of the context's source: built in for 0 and 100, else the table's
// #DEF_CC_EVTLOG_SRC<source>. False when there is none.
bool GetSourceSpec(TextResourceTable *table, int32_t source, WChar *spec) {
  if (source == 0 || source == 100) return WCopy(spec, kPathChars, kBuiltInSourceSpec) > 0;
  WChar key[64];
  WFormat(key, 64, u"#DEF_CC_EVTLOG_SRC%d", source);
  return GetTextValue(table, key, spec, kPathChars) > 0;
}

// Loads the message module that the description names, into context->messageModule.
bool LoadMessageModule(TextResourceTable *table, EvtLogContext *context, const WChar *specText) {
  MessageSourceSpec spec;
  ParseMessageSourceSpec(specText, &spec);
  if (!spec.name[0] || !spec.fileName[0] || spec.number < 0) return false;
  if (spec.fileName[0] == u'#') {
    WChar key[kPathChars];
    WCopy(key, kPathChars, spec.fileName);
    GetTextValue(table, key, spec.fileName, kPathChars);
  }
  WChar path[kPathChars];
  if (!JoinPath(path, context->settings.moduleDir, spec.fileName)) return false;
  context->messageModule = platform::LoadStringModule(path, false);
  return context->messageModule != nullptr;
}

}  // namespace

void ParseMessageSourceSpec(const WChar *spec, MessageSourceSpec *out) {
  out->name[0] = 0;
  out->fileName[0] = 0;
  out->number = -1;
  if (!spec) return;
  int field = 0;
  const WChar *start = spec;
  for (const WChar *p = spec; *p; ++p) {
    if (*p != u';') continue;
    size_t length = static_cast<size_t>(p - start);
    ++field;
    if (field == 1) {
      WCopyN(out->name, kSpecFieldChars, start, length);
    } else if (field == 2) {
      WCopyN(out->fileName, kSpecFieldChars, start, length);
    } else if (field == 3) {
      WChar number[kSpecFieldChars];
      WCopyN(number, kSpecFieldChars, start, length);
      out->number = ParseDecimal(number);
    }
    start = p + 1;
  }
}

int32_t LoadContextResources(EvtLogContext *context, platform::ModuleHandle libraryModule) {
  WChar sqliteName[kPathChars];
  SetDefaults(context, sqliteName);
  WChar tablePath[kPathChars];
  // Without the library's folder there is no text table to be found.
  if (!SetModuleDir(context, libraryModule) ||
      !JoinPath(tablePath, context->settings.moduleDir, u"txtres.dll"))
    return 1;
  int32_t error = 0;
  TableHolder holder;
  holder.table = LoadTextTable(tablePath, libraryModule, nullptr, &error, nullptr);
  if (!holder.table) return 1;  // no table: the defaults stand
  ReadNames(holder.table, context, sqliteName);
  JoinPath(context->settings.sqliteDllPath, context->settings.moduleDir, sqliteName);
  WChar spec[kPathChars];
  if (!GetSourceSpec(holder.table, context->source, spec)) return 0;
  return LoadMessageModule(holder.table, context, spec) ? 1 : 0;
}

}  // namespace kelm
