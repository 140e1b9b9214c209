// Reading and maintenance: SQL with the caller's row callback, and the
// commands "check limits" and "remove events:".
#include "api/api_text.h"
#include "api/context.h"
#include "api/live_contexts.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/retention.h"
#include "platform/guard.h"
#include "platform/guarded.h"

namespace kelm {
namespace {

constexpr WChar kCheckLimits[] = u"check limits";
constexpr WChar kRemoveEvents[] = u"remove events:";

struct CallerRows {
  QueryRowCallback callback;
  void *data;
  bool failed;  // the callback raised an exception or a fault
};

struct CallbackCall {
  CallerRows *rows;
  int32_t columns;
  WChar **values;
  int32_t result;
};

int32_t CallCallback(void *state) {
  auto *call = static_cast<CallbackCall *>(state);
  try {
    call->result = call->rows->callback(call->columns, ToApi(call->values), call->rows->data);
  } catch (...) {
    return 1;
  }
  return 0;
}

// Hands each row to the caller's callback; without one, rows are dropped.
// The callback runs under a guard of its own, for the host's code: a fault
// that the callback handles itself stays its own. When it fails, the
// statement is stopped the ordinary way, so that the engine finishes it and
// the connection can be closed, and the query ends with
// EDBERR_EXCEPTION_OCCURED.
int32_t PassRowOn(int32_t columns, WChar **values, void *data) {
  auto *rows = static_cast<CallerRows *>(data);
  if (!rows->callback) return 0;
  CallbackCall call{rows, columns, values, 0};
  if (platform::RunHostGuarded(CallCallback, &call, 1) != 0) {
    rows->failed = true;
    return 1;
  }
  return call.result;
}

// Marks the context as running a query, so that a call on the same context
// from inside the row callback is refused instead of reusing its connection.
// The mark is also cleared when a fault in the callback ends the call.
class QueryInProgress {
 public:
  explicit QueryInProgress(EvtLogContext *c) : c_(c), onFault_(Clear, c) { c_->queryInProgress = true; }
  ~QueryInProgress() { Clear(c_); }

 private:
  static void Clear(void *c) { static_cast<EvtLogContext *>(c)->queryInProgress = false; }
  EvtLogContext *c_;
  platform::GuardCleanup onFault_;
};

int32_t RunCommandOrSql(EvtLogContext *c, const WChar *query, QueryRowCallback callback,
                        void *data) {
  EvtDatabase *db = &c->database;
  if (WEquals(query, kCheckLimits)) {
    if (!RefreshSettings(&c->settings)) return EDBERR_LOADDATAFROMKELMWININI;
    // The command stored nothing: every event counts.
    return CheckLimits(db, ReadRetentionSettings(&c->settings), kNoOwnEvents)
               ? EDBERR_OK
               : EDBERR_CHECKLIMITSFAILED;
  }
  if (WStartsWith(query, kRemoveEvents)) {
    if (!RemoveEvents(db, WFindChar(query, u':') + 1)) return EDBERR_UNSPECIFIED;
    static_cast<void>(VacuumDatabase(db));  // its result does not matter
    return EDBERR_OK;
  }
  CallerRows rows{callback, data, false};
  const bool ok = ExecuteStatement(db, query, PassRowOn, &rows);
  if (rows.failed) return EDBERR_EXCEPTION_OCCURED;
  return ok ? EDBERR_OK : EDBERR_UNSPECIFIED;
}

int32_t ExecSqlQueryBody(EvtLogContext *c, const WChar *query, QueryRowCallback callback,
                         void *data) {
  if (!IsLiveContext(c)) return EDBERR_NOTINITED;
  if (!query) return EDBERR_WRONG_PARAMS;
  if (c->queryInProgress) return EDBERR_FAILED;
  DatabaseEntry entry(&c->database);
  if (!entry) return EDBERR_ENTERDB_FAILED;
  QueryInProgress busy(c);
  return RunCommandOrSql(c, query, callback, data);
}

}  // namespace
}  // namespace kelm

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_ExecSQLQuery(EvtLogContext *context,
                                                             const KELM_WCHAR *query,
                                                             QueryRowCallback callback,
                                                             void *callbackData) {
  return kelm::Guarded([&] {
    return kelm::ExecSqlQueryBody(context, kelm::FromApi(query), callback, callbackData);
  });
}
