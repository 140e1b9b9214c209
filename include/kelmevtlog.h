/*
 * kelmevtlog: the event logger of the security suite.
 *
 * Plain C interface, usable from C and C++. Every function returns one of the
 * EDBERR_ result codes below (EDBERR_OK for success), except
 * KelmEvtLog_GetErrMsgText. A "handle variable" is the caller's variable that
 * holds a context; the functions that create or release a context take its
 * address. A handle given, or held by the handle variable given, is first
 * looked up among the contexts alive in the process: NULL, a released
 * context, or any other address (the handle variable's in place of the
 * handle, or the reverse) gets EDBERR_NOTINITED, and nothing is read or
 * written through it. (A new context may take a released one's address.)
 * A fault or exception inside a call is caught and answered with
 * EDBERR_EXCEPTION_OCCURED instead of ending the host process (except in
 * KelmEvtLog_GetErrMsgText, which trusts its buffer); for one that comes out
 * of the host's row callback, QueryRowCallback says which are caught.
 *
 * Text is UTF-16 on every platform (KELM_WCHAR) and zero-terminated. Strings
 * the caller passes in stay the caller's: they are read during the call only.
 *
 * Threads: calls on one context must not overlap (one thread at a time, or
 * the caller serialises them). Different contexts are independent and may be
 * used from different threads at once. All contexts of all processes share
 * the event database through one cross-process lock, which a write stored at
 * once, a query and each phase of opening hold for their work, and a writer
 * batch in chunks of about 200 ms at most, leaving it between them; it is
 * waited for without a time limit. A database file that another
 * program's connection holds is waited for up to 2 s (the busy time-out).
 * EDBERR_FAILED ("Database is busy.") is returned for a call on a context
 * from inside the row callback of its own query, and by a write stored at
 * once or an open that finds the file held past the busy time-out (nothing
 * is stored then).
 * EDBERR_CREATETABLES_FAILED, EDBERR_FUNCTIONSNOTFOUND and EDBERR_NOT_SUPPORTED
 * are not returned by this version. Settings that cannot be read take their
 * defaults; a data directory value in the registry that cannot be read or is
 * longer than 259 characters leaves the library's own folder as the data
 * directory. EDBERR_LOADDATAFROMKELMWININI means that a path built from the
 * data directory (the INI file's or the database's) would exceed 259
 * characters (no path is ever cut). The INI file's retention settings are
 * never taken from a file caught in the middle of a rewrite (changed while
 * read, or without its EVENTLOG section just after a write): it is read again
 * for up to about 50 ms, and then the settings last read from it stay (before
 * any, no limit applies).
 */
#ifndef KELMEVTLOG_H
#define KELMEVTLOG_H

/* The library's version; the DLL's version resource is made from these. */
#define KELMEVTLOG_VERSION_MAJOR 0
#define KELMEVTLOG_VERSION_MINOR 1
#define KELMEVTLOG_VERSION_PATCH 0
#define KELMEVTLOG_VERSION_STRING "0.1.0"

#ifndef RC_INVOKED

#include <stdarg.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t KELM_WCHAR;
#elif defined(__cplusplus)
typedef char16_t KELM_WCHAR;
#else
typedef uint_least16_t KELM_WCHAR; /* one UTF-16 code unit */
#endif

/* Calling convention of every export: the C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define KELM_CALL __cdecl
#else
#define KELM_CALL
#endif

/* Export macro: the library build defines KELMEVTLOG_BUILD. */
#if defined(KELMEVTLOG_BUILD)
#if defined(_WIN32)
#define KELM_API
#else
#define KELM_API __attribute__((visibility("default")))
#endif
#else
#define KELM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define EDBERR_OK 0
#define EDBERR_NOTINITED 1
#define EDBERR_UNSPECIFIED 2
#define EDBERR_FAILED 3
#define EDBERR_ENTERDB_FAILED 4
#define EDBERR_GETSOURCEID_FAILED 5
#define EDBERR_GETTYPEID_FAILED 6
#define EDBERR_INSERTEVENT_FAILED 7
#define EDBERR_INSERTPARAM_FAILED 8
#define EDBERR_VERSIONCHECK_FAILED 9
#define EDBERR_CREATETABLES_FAILED 10
#define EDBERR_EXCEPTION_OCCURED 11
#define EDBERR_FUNCTIONSNOTFOUND 12
#define EDBERR_ALREADYINITED 13
#define EDBERR_DBLIBNOTFOUND 14
#define EDBERR_NOT_SUPPORTED 15
#define EDBERR_WRONG_PARAMS 16
#define EDBERR_LOADDATAFROMTXTRES 17
#define EDBERR_LOADDATAFROMKELMWININI 18
#define EDBERR_LOADSTRINGFAILED 19
#define EDBERR_CHECKLIMITSFAILED 20
#define EDBERR_NOWRITEACCESSTODB 21

/* The context: opaque to callers. */
typedef struct EvtLogContext EvtLogContext;

/*
 * Row callback of KelmEvtLog_ExecSQLQuery and EvtDB_ReadEventsW, called in
 * the caller's thread once per result row: the column count, one string per
 * column (every type as its text; a null pointer for SQL NULL or a value that
 * cannot be converted), and the callbackData given to the query. Column names
 * are not passed. Return 0 to go on; any other value stops the query, which
 * then returns EDBERR_UNSPECIFIED. The array and its strings belong to the
 * library and are valid only until the callback returns: copy what you keep.
 * The cross-process lock is held while it runs, so every writer of every
 * process waits meanwhile: keep it short. It may call the library on other
 * contexts (see KelmEvtLog_ExecSQLQuery); calls on the context whose query
 * runs return EDBERR_FAILED.
 * Leaving the callback other than by returning stops the query, which
 * returns EDBERR_EXCEPTION_OCCURED with the lock released and the context
 * usable, for what the library can catch: a processor fault (access
 * violation, bus error, illegal instruction, arithmetic fault); on Windows
 * any structured exception, RaiseException with any code included, and so
 * the C++ throw of a Visual C++ or clang-cl host (exception 0xE06D7363); on
 * Linux any C++ exception. On Windows the callback's own handlers see every
 * exception first, faults included: one that it handles itself (a __try of
 * its own, IsBadReadPtr) stays its own and the query goes on. On Linux a
 * fault signal raised inside the callback goes to the library, not to a
 * handler of the host. A C++ runtime that unwinds with tables of its own
 * instead of structured exceptions cannot unwind through the library: a
 * MinGW-built host (its runtime static or shared) that lets an exception
 * leave its callback is ended by std::terminate. Such a callback must catch
 * every exception itself and return nonzero to stop the query. No callback
 * may leave by longjmp, which skips the library and leaves the lock held.
 */
typedef int32_t(KELM_CALL *QueryRowCallback)(int32_t columnCount, KELM_WCHAR **values,
                                              void *callbackData);

/*
 * Opening and closing. Each opening function but Open4 also creates the
 * context: it either returns EDBERR_OK with an open context in *handle, or a
 * failure code and leaves *handle as it was (no context is kept).
 */

/*
 * Closes the context in *handle (KelmEvtLog_Close2) and then releases it
 * (KelmEvtLog_Done), setting *handle to NULL. Returns EDBERR_NOTINITED when
 * handle is NULL, is itself a context, or holds no live context (*handle is
 * then left as it was), and EDBERR_FAILED, keeping the context,
 * when called from the row callback of the context's own query.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Close(EvtLogContext **handle);
/*
 * KelmEvtLog_Open3 for source, asynchronous when the host program's file is
 * named kelmscan.exe or redoriror.exe (the suite's scanner and guard; letter
 * case ignored), else synchronous. Results as KelmEvtLog_Open3.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Open2(EvtLogContext **handle, int32_t source);
/*
 * Creates a context in *handle (KelmEvtLog_Init with source and asyncMode)
 * and opens it (KelmEvtLog_Open4). Returns Init's failure (for instance
 * EDBERR_ALREADYINITED when *handle holds a context, which stays untouched),
 * or Open4's failure, after which the new context is closed and released and
 * *handle is NULL again.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Open3(EvtLogContext **handle, int32_t source,
                                            int32_t asyncMode);
/*
 * KelmEvtLog_Open2 for the source that an older source code selects: 245 to
 * 250 give the sources 1, 2, 4, 5, 3 and 6. Any other code returns
 * EDBERR_UNSPECIFIED and creates nothing. unused1 and unused2 are ignored.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Open(EvtLogContext **handle, int32_t unused1,
                                           int32_t unused2, int32_t sourceCode);
/*
 * Opens a context made by KelmEvtLog_Init: reads the settings, loads SQLite,
 * creates or upgrades the database (a file it cannot upgrade or read is
 * copied aside, then made anew) and registers the source (not source 0),
 * taking the cross-process lock for that work; then, for an asynchronous
 * context while SkipEventDB is off, starts its writer thread. The mode stays
 * so until the close. Returns EDBERR_NOTINITED (no live context),
 * EDBERR_ALREADYINITED (already open; nothing changes),
 * EDBERR_LOADDATAFROMKELMWININI (a path from the data directory does not
 * fit), EDBERR_DBLIBNOTFOUND (SQLite or the lock unavailable),
 * EDBERR_NOWRITEACCESSTODB (the file exists but cannot be written; the
 * database or journal name holds something that is no regular file; or the
 * lock is one that other accounts could take or change),
 * EDBERR_VERSIONCHECK_FAILED (schema), EDBERR_ENTERDB_FAILED,
 * EDBERR_GETSOURCEID_FAILED, EDBERR_UNSPECIFIED (no writer thread) or
 * EDBERR_FAILED (from its own query's callback, or the file held by another
 * connection past the busy time-out). After a failure the context is as
 * before Open4: it may be opened again or released.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Open4(EvtLogContext *context);
/*
 * Closes the context: signals its writer and waits, without a time limit,
 * until the writer has stored what is queued (a last batch that finds the
 * file held is tried again for up to 10 s); then closes the database and
 * releases the message module. Returns EDBERR_NOTINITED for no live context,
 * EDBERR_FAILED from its own query's callback, else EDBERR_OK (also when
 * already closed). The context is then for KelmEvtLog_Done; opened again, it
 * has no message module, so its writes return EDBERR_LOADSTRINGFAILED.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Close2(EvtLogContext *context);

/* KelmEvtLog_WriteEvent2 (below) with fennId 0; the same results. */
KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent(EvtLogContext *context, int32_t eventType,
                                                 int32_t action, int32_t messageId,
                                                 va_list args);
/*
 * Writes one event of the context's source, dated now. fennId goes only into
 * the report file; action and messageId must be at least 1, and messageId
 * names the template in the source's message module. args holds the inserts
 * that the template uses, read during the call only: a KELM_WCHAR string per
 * plain %n, the conversion's type for %n!fmt! and printf conversions; none
 * without '%'. A value holding '|' becomes several parameters. With a writer
 * thread the event is queued and stored within about 2 s or at the close
 * (later failures go unreported; a batch that finds the file held, or meets
 * an I/O error or a full disk, is kept and stored by a later one; only an
 * event whose own data the engine refuses is dropped, alone; the writer
 * holds at most MaxQueuedEvents events and MaxQueuedBytes bytes, queued and
 * kept, set in the INI file's EVENTLOG section (default 100000 and 33554432):
 * past them the call waits up to 1 s for room and then returns EDBERR_FAILED
 * with nothing queued; in a child made by fork, which has no writer thread,
 * it is stored now); otherwise it is stored now in the caller's
 * thread under the cross-process lock and the retention limit is applied.
 * With SkipEventDB on it is dropped and EDBERR_OK returned. Failures:
 * EDBERR_NOTINITED (no live context), EDBERR_WRONG_PARAMS,
 * EDBERR_LOADSTRINGFAILED (no template), EDBERR_FAILED (from its own query's
 * callback; stored now, also the file held by another connection past the
 * busy time-out; queued, the writer full), EDBERR_UNSPECIFIED (formatting
 * failed, no memory to queue, another storage failure); stored now also
 * EDBERR_LOADDATAFROMKELMWININI (see Open4), EDBERR_ENTERDB_FAILED,
 * EDBERR_GETTYPEID_FAILED,
 * EDBERR_INSERTEVENT_FAILED, EDBERR_INSERTPARAM_FAILED and
 * EDBERR_CHECKLIMITSFAILED (the event is stored all the same).
 * A database file deleted, renamed or replaced since the last write is made
 * usable by that write, under the lock, as Open4 would (a new schema; an
 * empty or foreign file copied aside first; version 3 upgraded), with the
 * source registered again. A file that cannot be made so is left as it is:
 * stored now, the write returns EDBERR_VERSIONCHECK_FAILED (or
 * EDBERR_GETSOURCEID_FAILED); queued, the batch is kept as for a held file.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent2(EvtLogContext *context, int32_t fennId,
                                                  int32_t eventType, int32_t action,
                                                  int32_t messageId, va_list args);

/*
 * The older single-context interface: one context per process, shared by
 * these four functions, so only one thread of a process may use them at a
 * time.
 */

/*
 * Closes and releases the shared context, if any (its writer stores what is
 * queued first); the next EvtDB_WriteEventW opens a new one. Returns
 * EDBERR_OK, or EDBERR_FAILED, keeping the context, when called from the row
 * callback of EvtDB_ReadEventsW.
 */
KELM_API int32_t KELM_CALL EvtDB_CloseW(void);
/* Does nothing and returns EDBERR_OK: the first write opens the context. */
KELM_API int32_t KELM_CALL EvtDB_OpenW(void);
/*
 * KelmEvtLog_ExecSQLQuery on the shared context (same arguments and rules).
 * Opens nothing: before the first write, or after EvtDB_CloseW, it returns
 * EDBERR_NOTINITED. From its callback, EvtDB_CloseW, EvtDB_WriteEventW and
 * EvtDB_ReadEventsW return EDBERR_FAILED.
 */
KELM_API int32_t KELM_CALL EvtDB_ReadEventsW(const KELM_WCHAR *query, QueryRowCallback callback,
                                             void *callbackData);
/*
 * Writes an event through the shared context: KelmEvtLog_Open with sourceCode
 * when there is no context yet (a failed open returns its code, and the next
 * write tries again), then KelmEvtLog_WriteEvent2 with fennId 0 and its
 * result. The context keeps the source of the write that opened it; later
 * codes need only be valid (else EDBERR_UNSPECIFIED, nothing stored). The
 * arguments named unused are ignored.
 */
KELM_API int32_t KELM_CALL EvtDB_WriteEventW(int32_t unused1, int32_t unused2, int32_t sourceCode,
                                             int32_t eventType, int32_t action, int32_t messageId,
                                             int32_t unused3, va_list args);

/*
 * Creates a context for source in *handle, which must be NULL: finds the
 * library's folder, reads the installation's names from txtres.dll there and
 * loads the source's message module (sources 0 and 100: evviewres.dll).
 * Nothing is opened yet (KelmEvtLog_Open4); asyncMode non-zero makes the open
 * start a writer thread. Without txtres.dll the context gets default names,
 * no SQLite path and no module, so Open4 returns EDBERR_DBLIBNOTFOUND.
 * Returns EDBERR_EXCEPTION_OCCURED (handle NULL), EDBERR_ALREADYINITED
 * (*handle holds a context, left untouched), EDBERR_NOTINITED (handle is
 * itself a context, or *handle holds neither NULL nor a live context, such
 * as a released one; left untouched), EDBERR_UNSPECIFIED (no memory)
 * or EDBERR_LOADDATAFROMTXTRES (the source has no message module, or it does
 * not load); on failure *handle is unchanged and nothing stays allocated.
 * The context is the library's until KelmEvtLog_Done or KelmEvtLog_Close
 * releases it.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Init(EvtLogContext **handle, int32_t source,
                                           int32_t asyncMode);
/*
 * Releases the context in *handle and sets *handle to NULL; a context still
 * open is closed first, as by KelmEvtLog_Close2. Returns EDBERR_NOTINITED
 * when *handle holds no live context (left as it was) or handle is itself a
 * context, EDBERR_EXCEPTION_OCCURED when handle is NULL, and
 * EDBERR_FAILED, releasing nothing, from its own query's callback.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_Done(EvtLogContext **handle);
/*
 * Sets a path of the context: "set kelmwinini:<path>" the INI file, read from
 * the next settings refresh on; "set eventdb:<path>" the database file, used
 * from the next KelmEvtLog_Open4. The prefix is compared with letter case;
 * the text after the first ':' is the path; an empty path restores the
 * default at the next refresh. Any state of the context, also while its
 * writer thread runs. Returns EDBERR_NOTINITED (no live context),
 * EDBERR_WRONG_PARAMS (NULL command, or a path longer than 259 characters:
 * refused, not cut, nothing changes), EDBERR_UNSPECIFIED (unknown command;
 * nothing changes).
 */
KELM_API int32_t KELM_CALL KelmEvtLog_SetConfig(EvtLogContext *context, const KELM_WCHAR *command);

/*
 * Reads or maintains the database of an open context; the cross-process lock
 * is held for the whole call, callback included. query (compared with letter
 * case) is "check limits" as the whole text (re-reads the settings, applies
 * the count or age limit), "remove events:<id>;<id>;..." (removes those
 * events in one transaction, each decimal id ended by ';', then compacts the
 * file), or SQL: its statements run in turn, without a transaction around
 * them, and their rows go to callback (NULL: dropped); an engine error is
 * printed to standard output. Returns EDBERR_NOTINITED (no live context),
 * EDBERR_LOADDATAFROMKELMWININI ("check limits", see Open4),
 * EDBERR_WRONG_PARAMS (NULL query), EDBERR_ENTERDB_FAILED (the database
 * cannot be entered, e.g. not open), EDBERR_CHECKLIMITSFAILED,
 * EDBERR_UNSPECIFIED (a statement failed, the callback stopped it, or the
 * removal failed and removed nothing), EDBERR_EXCEPTION_OCCURED (the
 * callback faulted or raised an exception: see QueryRowCallback for which).
 * The callback may call the library on other contexts;
 * a write stored at once into the file being read finds it busy and fails
 * with EDBERR_FAILED after the busy time-out. Calls on this context (and
 * the EvtDB_ functions but EvtDB_OpenW during EvtDB_ReadEventsW) return
 * EDBERR_FAILED and change nothing.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_ExecSQLQuery(EvtLogContext *context, const KELM_WCHAR *query,
                                                   QueryRowCallback callback, void *callbackData);

/*
 * The fixed message of a result code, copied into buffer (size characters,
 * terminator included; a longer message is cut). Returns 1 when the code has
 * a message, else 0 and the buffer is left untouched (EDBERR_OK,
 * EDBERR_UNSPECIFIED and every code outside 0 to 21 have none). With a null
 * buffer or a size below 1 nothing is written and the result is 0. Needs no
 * context; any thread, any time.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_GetErrMsgText(int32_t code, KELM_WCHAR *buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */
#endif /* KELMEVTLOG_H */
