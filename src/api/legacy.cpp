// The older single-context interface: one shared context per process.
#include "api/context.h"

extern "C" {

KELM_API int32_t KELM_CALL EvtDB_OpenW(void) { return EDBERR_OK; }

// Closes and releases the shared context (its writer stores what is queued
// first), so that a caller that writes and closes in a loop does not gain a
// context and a writer thread per round. Called from the row callback of a
// read on the shared context, it answers EDBERR_FAILED and keeps the context,
// which the running read still uses.
KELM_API int32_t KELM_CALL EvtDB_CloseW(void) {
  if (kelm::legacyContext && KelmEvtLog_Close(&kelm::legacyContext) == EDBERR_FAILED)
    return EDBERR_FAILED;
  kelm::legacyContext = nullptr;
  return EDBERR_OK;
}

KELM_API int32_t KELM_CALL EvtDB_WriteEventW(int32_t unused1, int32_t unused2, int32_t sourceCode,
                                             int32_t eventType, int32_t action, int32_t messageId,
                                             int32_t, va_list args) {
  const int32_t opened = KelmEvtLog_Open(&kelm::legacyContext, unused1, unused2, sourceCode);
  if (opened != EDBERR_OK && opened != EDBERR_ALREADYINITED) return opened;
  return KelmEvtLog_WriteEvent2(kelm::legacyContext, 0, eventType, action, messageId, args);
}

KELM_API int32_t KELM_CALL EvtDB_ReadEventsW(const KELM_WCHAR *query, QueryRowCallback callback,
                                             void *callbackData) {
  return KelmEvtLog_ExecSQLQuery(kelm::legacyContext, query, callback, callbackData);
}

}  // extern "C"
