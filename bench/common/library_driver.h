// The library's side of the measurements, through its exports only.
#pragma once

#include <cstdint>
#include <string>

#include "workload.h"

namespace kelm::bench {

// A context of the bench's source, initialised and opened (synchronous, or
// asynchronous with its writer thread); closed and released at the end.
class Context {
 public:
  Context(const LibraryExports &lib, bool async);
  // With its own database and INI file, given to KelmEvtLog_SetConfig
  // before the open.
  Context(const LibraryExports &lib, bool async, const std::u16string &dbPath,
          const std::u16string &iniPath);
  ~Context();
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  // 0 when both Init and Open4 succeeded, else the first failing code.
  int32_t openResult() const { return openResult_; }
  bool ok() const { return openResult_ == 0; }
  EvtLogContext *get() const { return context_; }
  // Closes now (an asynchronous context stores what is queued first); the
  // context is released at the end of its scope.
  int32_t Close();

 private:
  const LibraryExports &lib_;
  EvtLogContext *context_ = nullptr;
  int32_t openResult_ = -1;
  bool open_ = false;
};

// Rows of a query read through KelmEvtLog_ExecSQLQuery with a callback that
// touches every value; -1 on failure.
int64_t ReadAllThroughLibrary(const LibraryExports &lib, EvtLogContext *context,
                              const WChar *query);

// The number of events, read through KelmEvtLog_ExecSQLQuery (so under the
// database lock, in turn with every writer); -1 on failure.
int64_t CountEventsThroughLibrary(const LibraryExports &lib, EvtLogContext *context);

// The "check limits" command; its result code.
int32_t RunCheckLimits(const LibraryExports &lib, EvtLogContext *context);

// True when the newest event of the database holds the bench's three
// parameter values, so that library and references store the same rows.
bool NewestEventHasBenchParams(const LibraryExports &lib, EvtLogContext *context);

}  // namespace kelm::bench
