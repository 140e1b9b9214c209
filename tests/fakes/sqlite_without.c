/* A stand-in for the SQLite library that exports six of the seven functions
   the event logger resolves: KELM_MISSING_ENTRY (0 to 6, in the order the
   logger resolves them) names the one left out. With 7 it exports all seven
   and, of the statement functions that a batch would prepare with, only two:
   a library that binds with its batches on text. The bodies are never run. */
#include <stdint.h>

#ifndef KELM_MISSING_ENTRY
#error "KELM_MISSING_ENTRY must name the function to leave out"
#endif

#if KELM_MISSING_ENTRY != 0
int sqlite3_open16(const void *filename, void **db) { (void)filename; *db = 0; return 14; }
#endif
#if KELM_MISSING_ENTRY != 1
int sqlite3_close(void *db) { (void)db; return 0; }
#endif
#if KELM_MISSING_ENTRY != 2
const void *sqlite3_errmsg16(void *db) { (void)db; return 0; }
#endif
#if KELM_MISSING_ENTRY != 3
int sqlite3_errcode(void *db) { (void)db; return 0; }
#endif
#if KELM_MISSING_ENTRY != 4
int sqlite3_exec(void *db, const char *sql, int (*callback)(void *, int, char **, char **), void *data,
                 char **errmsg) {
  (void)db; (void)sql; (void)callback; (void)data; (void)errmsg;
  return 1;
}
#endif
#if KELM_MISSING_ENTRY != 5
void sqlite3_free(void *p) { (void)p; }
#endif
#if KELM_MISSING_ENTRY != 6
int64_t sqlite3_last_insert_rowid(void *db) { (void)db; return 0; }
#endif
#if KELM_MISSING_ENTRY == 7
int sqlite3_prepare_v2(void *db, const char *sql, int bytes, void **stmt, const char **tail) {
  (void)db; (void)sql; (void)bytes; (void)tail;
  *stmt = 0;
  return 1;
}
int sqlite3_step(void *stmt) { (void)stmt; return 1; }
#endif
