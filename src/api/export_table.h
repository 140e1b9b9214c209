// The seventeen exports of the library, resolved by name from a loaded copy
// of it: the one binder of the hosts that load the library at run time
// (kelmlog, the API tests and their helper programs, the bench). The types
// come from the public header, so each pointer carries the export's calling
// convention.
#pragma once

#include "kelmevtlog.h"
#include "platform/modules.h"

namespace kelm {

struct ExportTable {
  decltype(&KelmEvtLog_Close) close = nullptr;
  decltype(&KelmEvtLog_Open2) open2 = nullptr;
  decltype(&KelmEvtLog_Open3) open3 = nullptr;
  decltype(&KelmEvtLog_Open) open = nullptr;
  decltype(&KelmEvtLog_WriteEvent) writeEvent = nullptr;
  decltype(&EvtDB_CloseW) dbClose = nullptr;
  decltype(&EvtDB_OpenW) dbOpen = nullptr;
  decltype(&EvtDB_ReadEventsW) dbRead = nullptr;
  decltype(&EvtDB_WriteEventW) dbWrite = nullptr;
  decltype(&KelmEvtLog_Close2) close2 = nullptr;
  decltype(&KelmEvtLog_Done) done = nullptr;
  decltype(&KelmEvtLog_ExecSQLQuery) execSql = nullptr;
  decltype(&KelmEvtLog_GetErrMsgText) errMsgText = nullptr;
  decltype(&KelmEvtLog_Init) init = nullptr;
  decltype(&KelmEvtLog_Open4) open4 = nullptr;
  decltype(&KelmEvtLog_SetConfig) setConfig = nullptr;
  decltype(&KelmEvtLog_WriteEvent2) writeEvent2 = nullptr;
};

// Resolves every export of module into table. Returns the name of the first
// export that the module lacks, or null when it has all of them.
inline const char *BindExports(platform::ModuleHandle module, ExportTable &table) {
  const char *missing = nullptr;
  auto bind = [&](const char *name, auto &fn) {
    if (!platform::ResolveSymbol(module, name, fn) && !missing) missing = name;
  };
  bind("KelmEvtLog_Close", table.close);
  bind("KelmEvtLog_Open2", table.open2);
  bind("KelmEvtLog_Open3", table.open3);
  bind("KelmEvtLog_Open", table.open);
  bind("KelmEvtLog_WriteEvent", table.writeEvent);
  bind("EvtDB_CloseW", table.dbClose);
  bind("EvtDB_OpenW", table.dbOpen);
  bind("EvtDB_ReadEventsW", table.dbRead);
  bind("EvtDB_WriteEventW", table.dbWrite);
  bind("KelmEvtLog_Close2", table.close2);
  bind("KelmEvtLog_Done", table.done);
  bind("KelmEvtLog_ExecSQLQuery", table.execSql);
  bind("KelmEvtLog_GetErrMsgText", table.errMsgText);
  bind("KelmEvtLog_Init", table.init);
  bind("KelmEvtLog_Open4", table.open4);
  bind("KelmEvtLog_SetConfig", table.setConfig);
  bind("KelmEvtLog_WriteEvent2", table.writeEvent2);
  return missing;
}

}  // namespace kelm
