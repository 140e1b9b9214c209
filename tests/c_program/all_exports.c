/*
 * A C program (not C++) that includes the public header and calls every
 * export of the library it is linked against. It runs in a folder that holds
 * the staged installation, so its database lies in EVENTDB beside it.
 * Exits 0 when every call gave the expected result.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kelmevtlog.h"

/* Runs one fixed script of calls: a context is initialised, configured, opened, written to,
   queried and closed, then come the other open calls, the EvtDB_ functions that take no context,
   and the message texts. The order matters, since several calls are expected to fail only because
   of what ran before them. Results go through expect, which counts a mismatch in failures and
   carries on, so one run can report several; main turns that count into the exit code. */
#define TEXT_CHARS 128

static int failures = 0;

/* ASCII text as UTF-16. */
static const KELM_WCHAR *widen(KELM_WCHAR *out, const char *in) {
  /* Stops at TEXT_CHARS - 1 characters to keep room for the terminator, so longer text is cut
     silently at 127. Returning out lets a call stand inside an argument list, but two texts in one
     call then need two buffers. */
  size_t i = 0;
  for (; in[i] != '\0' && i + 1 < TEXT_CHARS; ++i) out[i] = (KELM_WCHAR)(unsigned char)in[i];
  out[i] = 0;
  return out;
}

static void expect(const char *what, int32_t got, int32_t wanted) {
  if (got == wanted) return;
  printf("%s gave %ld, expected %ld\n", what, (long)got, (long)wanted);
  ++failures;
}

/* The export takes a va_list, so this wrapper builds one from ordinary arguments. The compiler
   can't check the inserts against the message's template; the caller must match them. The result
   is held in a variable because va_end has to run before the return. */
static int32_t write_event2(EvtLogContext *context, int32_t fennId, int32_t eventType,
                            int32_t action, int32_t messageId, ...) {
  va_list args;
  int32_t result;
  va_start(args, messageId);
  result = KelmEvtLog_WriteEvent2(context, fennId, eventType, action, messageId, args);
  va_end(args);
  return result;
}

static int32_t write_event(EvtLogContext *context, int32_t eventType, int32_t action,
                           int32_t messageId, ...) {
  va_list args;
  int32_t result;
  va_start(args, messageId);
  result = KelmEvtLog_WriteEvent(context, eventType, action, messageId, args);
  va_end(args);
  return result;
}

static int32_t legacy_write(int32_t sourceCode, int32_t eventType, int32_t action,
                            int32_t messageId, ...) {
  va_list args;
  int32_t result;
  va_start(args, messageId);
  result = EvtDB_WriteEventW(0, 0, sourceCode, eventType, action, messageId, 0, args);
  va_end(args);
  return result;
}

/* Adds to the caller's int and never resets it, so counts of successive queries pile up unless the
   caller clears it. */
static int32_t KELM_CALL count_rows(int32_t columnCount, KELM_WCHAR **values, void *callbackData) {
  int *rows = (int *)callbackData;
  (void)values;
  if (columnCount > 0) ++*rows;
  return 0;
}

int main(void) {
  EvtLogContext *context = NULL;
  KELM_WCHAR text[TEXT_CHARS], first[TEXT_CHARS], second[TEXT_CHARS], third[TEXT_CHARS];
  KELM_WCHAR message[TEXT_CHARS];
  int rows = 0;

  expect("KelmEvtLog_Init", KelmEvtLog_Init(&context, 100, 0), EDBERR_OK);
  expect("KelmEvtLog_SetConfig", KelmEvtLog_SetConfig(context, widen(text, "set eventdb:")), EDBERR_OK);
  expect("KelmEvtLog_Open4", KelmEvtLog_Open4(context), EDBERR_OK);
  expect("KelmEvtLog_WriteEvent2",
         write_event2(context, 7, 1, 2, 901, widen(first, "C program"), widen(second, "1")), EDBERR_OK);
  expect("KelmEvtLog_WriteEvent",
         write_event(context, 1, 2, 903, widen(first, "A"), widen(second, "B"), widen(third, "C")),
         EDBERR_OK);
  /* Passing no inserts is valid here because the template of message 913 has none, so no argument
     is read. */
  expect("KelmEvtLog_WriteEvent without inserts", write_event(context, 1, 2, 913), EDBERR_OK);
  expect("KelmEvtLog_ExecSQLQuery",
         KelmEvtLog_ExecSQLQuery(context, widen(text, "select * from Events;"), count_rows, &rows),
         EDBERR_OK);
  /* Three events were written above; more are accepted, as rows already in the database count too. */
  if (rows < 3) {
    printf("the query saw %d events\n", rows);
    ++failures;
  }
  expect("KelmEvtLog_ExecSQLQuery check limits",
         KelmEvtLog_ExecSQLQuery(context, widen(text, "check limits"), NULL, NULL), EDBERR_OK);
  expect("KelmEvtLog_Close2", KelmEvtLog_Close2(context), EDBERR_OK);
  expect("KelmEvtLog_Done", KelmEvtLog_Done(&context), EDBERR_OK);
  expect("KelmEvtLog_Done again", KelmEvtLog_Done(&context), EDBERR_NOTINITED);

  expect("KelmEvtLog_Open3", KelmEvtLog_Open3(&context, 1, 0), EDBERR_OK);
  expect("KelmEvtLog_Close after Open3", KelmEvtLog_Close(&context), EDBERR_OK);
  expect("KelmEvtLog_Open2", KelmEvtLog_Open2(&context, 2), EDBERR_OK);
  expect("KelmEvtLog_Close after Open2", KelmEvtLog_Close(&context), EDBERR_OK);
  expect("KelmEvtLog_Open", KelmEvtLog_Open(&context, 0, 0, 249), EDBERR_OK);
  expect("KelmEvtLog_Close after Open", KelmEvtLog_Close(&context), EDBERR_OK);
  expect("KelmEvtLog_Open with 251", KelmEvtLog_Open(&context, 0, 0, 251), EDBERR_UNSPECIFIED);
  /* Also shows that the refused Open with 251 left no context behind. */
  expect("KelmEvtLog_Close without context", KelmEvtLog_Close(&context), EDBERR_NOTINITED);

  expect("EvtDB_OpenW", EvtDB_OpenW(), EDBERR_OK);
  /* EvtDB_OpenW alone is not enough for a read: this must stay ahead of the first legacy write. */
  expect("EvtDB_ReadEventsW before a write",
         EvtDB_ReadEventsW(widen(text, "select * from Events;"), count_rows, &rows), EDBERR_NOTINITED);
  expect("EvtDB_WriteEventW", legacy_write(245, 1, 1, 1, widen(first, "C:\\")), EDBERR_OK);
  /* Without this reset the count from the first query would satisfy the check below even if no row
     came back. */
  rows = 0;
  /* The write passed source code 245, yet its event is looked up under source 1. */
  expect("EvtDB_ReadEventsW",
         EvtDB_ReadEventsW(widen(text, "select * from Events where SourceId = 1;"), count_rows, &rows),
         EDBERR_OK);
  if (rows < 1) {
    printf("the legacy read saw no event of source 1\n");
    ++failures;
  }
  expect("EvtDB_CloseW", EvtDB_CloseW(), EDBERR_OK);

  expect("KelmEvtLog_GetErrMsgText", KelmEvtLog_GetErrMsgText(EDBERR_NOTINITED, message, TEXT_CHARS), 1);
  /* The text has 16 characters; comparing 17 includes the terminator, so a longer message fails
     too. */
  if (memcmp(message, widen(text, "Not initialized."), 17 * sizeof(KELM_WCHAR)) != 0) {
    printf("the message of code 1 differs\n");
    ++failures;
  }
  expect("KelmEvtLog_GetErrMsgText for 0", KelmEvtLog_GetErrMsgText(EDBERR_OK, message, TEXT_CHARS), 0);
  return failures == 0 ? 0 : 1;
}
