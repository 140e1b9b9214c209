#include "api/context_resources.h"

#include "config/text_table.h"

namespace kelm {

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

// Loads the message module of the context's source, into context->messageModule.
bool LoadMessageModule(TextResourceTable *table, EvtLogContext *context) {
  WChar fileName[kPathChars];
  if (!MessageModuleFileName(table, context->source, fileName)) return false;
  WChar path[kPathChars];
  if (!JoinPath(path, context->settings.moduleDir, fileName)) return false;
  context->messageModule = platform::LoadStringModule(path, false);
  return context->messageModule != nullptr;
}

}  // namespace

bool LoadContextResources(EvtLogContext *context, platform::ModuleHandle libraryModule) {
  WChar sqliteName[kPathChars];
  SetDefaults(context, sqliteName);
  WChar tablePath[kPathChars];
  // Without the library's folder there is no text table to be found.
  if (!SetModuleDir(context, libraryModule) ||
      !JoinPath(tablePath, context->settings.moduleDir, u"txtres.dll"))
    return true;
  int32_t error = 0;
  TableHolder holder;
  holder.table = LoadTextTable(tablePath, libraryModule, nullptr, &error, nullptr);
  if (!holder.table) return true;  // no table: the defaults stand
  ReadNames(holder.table, context, sqliteName);
  JoinPath(context->settings.sqliteDllPath, context->settings.moduleDir, sqliteName);
  return LoadMessageModule(holder.table, context);
}

}  // namespace kelm
