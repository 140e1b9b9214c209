// Opening and closing contexts.
#include "api/open_close.h"

#include "api/context.h"
#include "api/live_contexts.h"
#include "api/result_codes.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/database_files.h"
#include "db/schema.h"
#include "db/storage.h"
#include "platform/files.h"
#include "platform/guarded.h"
#include "platform/modules.h"
#include "write/writer.h"

namespace kelm {
namespace {

// Releases what the context's database object holds (lock, library); false
// only tells that no library was bound, which leaves nothing to release.
void ReleaseDatabase(EvtDatabase *db) { static_cast<void>(CloseEventDatabase(db)); }

// Closes the context's database object again unless the open completes.
class OpenUndo {
 public:
  explicit OpenUndo(EvtLogContext *c) : c_(c) {}
  ~OpenUndo() {
    if (!done_) {
      ReleaseDatabase(&c_->database);
      c_->dbOpen = false;
    }
  }
  void Done() { done_ = true; }

 private:
  EvtLogContext *c_;
  bool done_ = false;
};

int32_t Open4Body(EvtLogContext *c) {
  if (!IsLiveContext(c)) return EDBERR_NOTINITED;
  if (c->queryInProgress) return EDBERR_FAILED;  // called from its own row callback
  if (c->dbOpen) return EDBERR_ALREADYINITED;    // already open: nothing changes
  ContextSettings *settings = &c->settings;
  if (!RefreshSettings(settings)) return EDBERR_LOADDATAFROMKELMWININI;

  WChar dbPath[kPathChars];
  ReadPathField(settings, settings->dbPath, dbPath);
  // A device, a FIFO or a folder at the database's name (or its journal's)
  // is no database file that could be written.
  if (!DatabaseFilesAreRegular(dbPath)) return EDBERR_NOWRITEACCESSTODB;
  if (!OpenEventDatabase(&c->database, settings->sqliteDllPath, dbPath)) {
    // A lock that others could hold or replace is no safe way to write.
    const bool lockUntrusted = c->database.lockUntrusted;
    // Release what the failed open already acquired (lock, library).
    ReleaseDatabase(&c->database);
    return lockUntrusted ? EDBERR_NOWRITEACCESSTODB : EDBERR_DBLIBNOTFOUND;
  }
  c->dbOpen = true;
  OpenUndo undo(c);

  if (platform::FileExists(dbPath) && !TestWriteAccess(dbPath)) return EDBERR_NOWRITEACCESSTODB;
  // A file that another connection held past the busy time-out is named
  // as busy: nothing was decided about it.
  if (!OpenOrCreateSchema(&c->database))
    return ResultCodeOf(FailureOrBusy(&c->database, Outcome::kNotUsable));
  // Source 0 is never registered, so it needs no entry of its own: the
  // schema's entry has just shown that the database can be entered.
  if (c->source != 0) {
    DatabaseEntry entry(&c->database);
    if (!entry) return EDBERR_ENTERDB_FAILED;
    const DbId registered = RegisterSource(&c->database, c->source);
    if (!registered.ok()) return ResultCodeOf(FailureOrBusy(&c->database, registered.outcome));
  }

  if (c->asyncMode && !ReadSkipEventDb(settings)) {
    c->writer = Writer::Start(EventStoreOf(c));
    if (!c->writer) return EDBERR_UNSPECIFIED;
  }
  undo.Done();
  return EDBERR_OK;
}

}  // namespace

int32_t CloseContext(EvtLogContext *c) {
  if (c->queryInProgress) return EDBERR_FAILED;  // called from its own row callback
  ReleaseWriter(c->writer);  // stores what is queued first
  if (c->dbOpen) {
    ReleaseDatabase(&c->database);
    c->dbOpen = false;
  }
  if (c->messageModule) {
    c->placeholders.Clear();
    platform::FreeStringModule(c->messageModule);
    c->messageModule = nullptr;
  }
  return EDBERR_OK;
}

int32_t ClosingRefused(const ContextClosing &closing) {
  return closing.start() == ContextClosing::Start::kAlreadyClosing ? EDBERR_FAILED : EDBERR_NOTINITED;
}

namespace {

int32_t Close2Body(EvtLogContext *c) {
  // No write through the context is in flight while it closes.
  ContextClosing closing(c);
  if (closing.start() != ContextClosing::Start::kStarted) return ClosingRefused(closing);
  return CloseContext(c);
}

// The host programs that write asynchronously: the scanner and the guard.
bool HostWritesAsynchronously() {
  const std::u16string host = platform::ModuleFilePath(nullptr);
  const WChar *last = WFindLastChar(host.c_str(), platform::PathSeparator());
  if (host.empty() || !last) return false;
  return EqualsNoCaseAscii(last + 1, u"kelmscan.exe") || EqualsNoCaseAscii(last + 1, u"redoriror.exe");
}

// Source numbers of the older source codes 245 to 250; -1 for any other.
int32_t SourceOfCode(int32_t code) {
  static const int32_t kSources[] = {1, 2, 4, 5, 3, 6};
  if (code < 245 || code > 250) return -1;
  return kSources[code - 245];
}

}  // namespace
}  // namespace kelm

extern "C" {

KELM_API int32_t KELM_CALL KelmEvtLog_Open4(EvtLogContext *context) {
  return kelm::Guarded([&] { return kelm::Open4Body(context); });
}

KELM_API int32_t KELM_CALL KelmEvtLog_Open3(EvtLogContext **handle, int32_t source,
                                            int32_t asyncMode) {
  const int32_t initialised = KelmEvtLog_Init(handle, source, asyncMode);
  if (initialised != EDBERR_OK) return initialised;
  const int32_t opened = KelmEvtLog_Open4(*handle);
  // Releasing the memory alone would keep the message module loaded for
  // ever: close the unopened context first, which releases only the module.
  if (opened != EDBERR_OK) KelmEvtLog_Close(handle);
  return opened;
}

KELM_API int32_t KELM_CALL KelmEvtLog_Open2(EvtLogContext **handle, int32_t source) {
  return KelmEvtLog_Open3(handle, source, kelm::HostWritesAsynchronously() ? 1 : 0);
}

KELM_API int32_t KELM_CALL KelmEvtLog_Open(EvtLogContext **handle, int32_t, int32_t,
                                           int32_t sourceCode) {
  const int32_t source = kelm::SourceOfCode(sourceCode);
  if (source < 0) return EDBERR_UNSPECIFIED;
  return KelmEvtLog_Open2(handle, source);
}

KELM_API int32_t KELM_CALL KelmEvtLog_Close2(EvtLogContext *context) {
  return kelm::Guarded([&] { return kelm::Close2Body(context); });
}

KELM_API int32_t KELM_CALL KelmEvtLog_Close(EvtLogContext **handle) {
  // Null, or a context given in place of the address of its handle variable.
  if (!handle || kelm::IsLiveContext(handle)) return EDBERR_NOTINITED;
  const int32_t closed = KelmEvtLog_Close2(*handle);
  if (closed != EDBERR_OK) return closed;
  return KelmEvtLog_Done(handle);
}

}  // extern "C"
