/*
 * kelmevtlog: the event logger of the security suite.
 *
 * Plain C interface, usable from C and C++. Every function returns one of the
 * EDBERR_ result codes below (0 for success), except KelmEvtLog_GetErrMsgText.
 * A "handle variable" is the caller's variable that holds a context; the
 * functions that create or release a context take its address.
 *
 * Text is UTF-16 on every platform (KELM_WCHAR) and zero-terminated.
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
 * Row callback of a query: the column count, one UTF-16 string per column
 * (a null pointer for SQL NULL), and the caller's data. Return 0 to go on,
 * anything else to stop the query. The strings belong to the library and are
 * released when the callback returns.
 */
typedef int32_t(KELM_CALL *QueryRowCallback)(int32_t columnCount, KELM_WCHAR **values,
                                              void *callbackData);

/* Opening and closing. */
KELM_API int32_t KELM_CALL KelmEvtLog_Close(EvtLogContext **handle);
KELM_API int32_t KELM_CALL KelmEvtLog_Open2(EvtLogContext **handle, int32_t source);
KELM_API int32_t KELM_CALL KelmEvtLog_Open3(EvtLogContext **handle, int32_t source,
                                            int32_t asyncMode);
KELM_API int32_t KELM_CALL KelmEvtLog_Open(EvtLogContext **handle, int32_t unused1,
                                           int32_t unused2, int32_t sourceCode);
KELM_API int32_t KELM_CALL KelmEvtLog_Open4(EvtLogContext *context);
KELM_API int32_t KELM_CALL KelmEvtLog_Close2(EvtLogContext *context);

/* Writing events; args holds the insert values of the message. */
KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent(EvtLogContext *context, int32_t eventType,
                                                 int32_t action, int32_t messageId,
                                                 va_list args);
KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent2(EvtLogContext *context, int32_t fennId,
                                                  int32_t eventType, int32_t action,
                                                  int32_t messageId, va_list args);

/* The older single-context interface. */
KELM_API int32_t KELM_CALL EvtDB_CloseW(void);
KELM_API int32_t KELM_CALL EvtDB_OpenW(void);
KELM_API int32_t KELM_CALL EvtDB_ReadEventsW(const KELM_WCHAR *query, QueryRowCallback callback,
                                             void *callbackData);
KELM_API int32_t KELM_CALL EvtDB_WriteEventW(int32_t unused1, int32_t unused2, int32_t sourceCode,
                                             int32_t eventType, int32_t action, int32_t messageId,
                                             int32_t unused3, va_list args);

/* Contexts. */
KELM_API int32_t KELM_CALL KelmEvtLog_Init(EvtLogContext **handle, int32_t source,
                                           int32_t asyncMode);
KELM_API int32_t KELM_CALL KelmEvtLog_Done(EvtLogContext **handle);
/* Commands: "set kelmwinini:<path>" and "set eventdb:<path>". */
KELM_API int32_t KELM_CALL KelmEvtLog_SetConfig(EvtLogContext *context, const KELM_WCHAR *command);

/*
 * Reading and maintenance: SQL, or the commands "check limits" and
 * "remove events:<id>;<id>;...". The callback may be null.
 * The callback may call into the library on other contexts, which work as
 * usual, except that a write stored at once into the database file that the
 * query is reading finds it busy and fails with EDBERR_FAILED. Calls on
 * the context whose query is running (a query, a write, opening, closing or
 * releasing it, and the EvtDB_ functions during EvtDB_ReadEventsW) return
 * EDBERR_FAILED and change nothing.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_ExecSQLQuery(EvtLogContext *context, const KELM_WCHAR *query,
                                                   QueryRowCallback callback, void *callbackData);

/*
 * The fixed message of a result code, copied into buffer (size characters,
 * terminator included; a longer message is cut). Returns 1 when the code has
 * a message, else 0 and the buffer is left untouched. With a null buffer or a
 * size below 1 nothing is written and the result is 0.
 */
KELM_API int32_t KELM_CALL KelmEvtLog_GetErrMsgText(int32_t code, KELM_WCHAR *buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */
#endif /* KELMEVTLOG_H */
