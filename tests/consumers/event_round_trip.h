/*
 * What every consumer program does with the installed library: it writes one
 * event of the scanner's source (message 10: two strings and a number) and
 * reads it back by its first insert, the program's tag. No C library call,
 * so that the MSVC consumer links without a C runtime.
 */
#ifndef EVENT_ROUND_TRIP_H
#define EVENT_ROUND_TRIP_H

#include <stdarg.h>
#include <stdint.h>

#include "kelmevtlog.h"

#define ROUND_TRIP_CHARS 400

/* ASCII text as UTF-16. */
static void round_trip_widen(KELM_WCHAR *out, const char *in) {
  int i = 0;
  for (; in[i] != '\0' && i + 1 < ROUND_TRIP_CHARS; ++i) out[i] = (KELM_WCHAR)(unsigned char)in[i];
  out[i] = 0;
}

static int round_trip_equal(const KELM_WCHAR *text, const char *ascii) {
  int i = 0;
  if (!text) return 0;
  for (; ascii[i] != '\0'; ++i)
    if (text[i] != (KELM_WCHAR)(unsigned char)ascii[i]) return 0;
  return text[i] == 0;
}

/* The rows of the query below, one per parameter: (Msg, Value). */
struct round_trip_rows {
  const char *tag;
  int rows;
  int wrong;
};

static int32_t KELM_CALL round_trip_row(int32_t columnCount, KELM_WCHAR **values, void *callbackData) {
  struct round_trip_rows *seen = (struct round_trip_rows *)callbackData;
  const char *wanted[3];
  wanted[0] = seen->tag;
  wanted[1] = "archive.zip";
  wanted[2] = "4711";
  if (columnCount != 2 || seen->rows >= 3 || !round_trip_equal(values[0], "10") ||
      !round_trip_equal(values[1], wanted[seen->rows]))
    seen->wrong = 1;
  ++seen->rows;
  return 0;
}

static int32_t round_trip_write(EvtLogContext *context, int32_t messageId, ...) {
  va_list args;
  int32_t result;
  va_start(args, messageId);
  result = KelmEvtLog_WriteEvent2(context, 0, 1, 1, messageId, args);
  va_end(args);
  return result;
}

/* 0 when the event is stored and reads back as written; else the step that
 * failed (1 to 6). tag: ASCII letters, digits and '_' only. */
static int event_round_trip(const char *tag) {
  EvtLogContext *context = 0;
  KELM_WCHAR name[ROUND_TRIP_CHARS], archive[ROUND_TRIP_CHARS], query[ROUND_TRIP_CHARS];
  char sql[ROUND_TRIP_CHARS];
  const char *head = "select e.Msg, p.Value from Events e, Params p where p.EventId = e.EventsId"
                     " and e.EventsId in (select EventId from Params where Value = '";
  const char *tail = "') order by p.SortNumber;";
  struct round_trip_rows seen;
  int n = 0, i;
  int failed = 0;
  for (i = 0; head[i] && n < ROUND_TRIP_CHARS - 64; ++i) sql[n++] = head[i];
  for (i = 0; tag[i] && n < ROUND_TRIP_CHARS - 64; ++i) sql[n++] = tag[i];
  for (i = 0; tail[i]; ++i) sql[n++] = tail[i];
  sql[n] = '\0';
  round_trip_widen(query, sql);
  round_trip_widen(name, tag);
  round_trip_widen(archive, "archive.zip");
  seen.tag = tag;
  seen.rows = 0;
  seen.wrong = 0;

  /* The scanner's source: its message module is found beside the library. */
  if (KelmEvtLog_Init(&context, 1, 0) != EDBERR_OK) return 1;
  if (KelmEvtLog_Open4(context) != EDBERR_OK) failed = 2;
  else if (round_trip_write(context, 10, name, archive, (uint32_t)4711) != EDBERR_OK) failed = 3;
  else if (KelmEvtLog_ExecSQLQuery(context, query, round_trip_row, &seen) != EDBERR_OK) failed = 4;
  else if (seen.rows != 3 || seen.wrong) failed = 5;
  if (KelmEvtLog_Done(&context) != EDBERR_OK && !failed) failed = 6;
  return failed;
}

#endif /* EVENT_ROUND_TRIP_H */
