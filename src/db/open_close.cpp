// Opening and closing a context's database object.
#include <cstring>
#include <type_traits>

#include "db/database.h"
#include "platform/modules.h"
#include "report/report_writer.h"

namespace kelm {
namespace {

static_assert(std::is_trivially_copyable<EvtDatabase>::value, "EvtDatabase is reset as plain memory");

// The report folder is a folder EVENTS beside the folder of the database:
// for <dir>/EVENTDB/kelmevent.db it is <dir>/EVENTS/ (with this platform's
// separator). False when the path has fewer than two separators, or when
// the folder would not fit.
bool ReportFolderOf(const WChar *dbPath, WChar (&folder)[kPathChars]) {
  const WChar sep = platform::PathSeparator();
  WCopy(folder, kPathChars, dbPath);
  WChar *last = const_cast<WChar *>(WFindLastChar(folder, sep));
  if (!last) return false;
  *last = 0;  // drop the file name
  WChar *parent = const_cast<WChar *>(WFindLastChar(folder, sep));
  if (!parent) return false;
  parent[1] = 0;  // drop the database's folder, keep the separator
  const WChar events[] = {u'E', u'V', u'E', u'N', u'T', u'S', sep, 0};
  return WAppend(folder, kPathChars, events);
}

}  // namespace

bool OpenEventDatabase(EvtDatabase *db, const WChar *sqliteLibraryPath, const WChar *dbPath) {
  std::memset(static_cast<void *>(db), 0, sizeof *db);
  WCopy(db->path, kPathChars, dbPath);
  WChar folder[kPathChars] = {};
  // Without a report folder the writer stays in its zeroed, disabled state.
  if (ReportFolderOf(dbPath, folder) && !InitReportWriter(&db->reportWriter, folder)) return false;
  return BindSqlite(db, sqliteLibraryPath, kDbMutexBaseName);
}

bool CloseEventDatabase(EvtDatabase *db) {
  const bool unbound = UnbindSqlite(db);
  if (unbound) static_cast<void>(FinishReportWriter(&db->reportWriter));  // it holds nothing
  return unbound;
}

}  // namespace kelm
