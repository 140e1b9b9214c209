// Creating, configuring and releasing contexts.
#include <memory>

#include "api/api_text.h"
#include "api/context.h"
#include "api/context_resources.h"
#include "api/live_contexts.h"
#include "api/open_close.h"
#include "platform/fail_points.h"
#include "platform/guarded.h"
#include "platform/modules.h"

namespace kelm {

EvtLogContext *legacyContext = nullptr;  // none from the load of the library on

namespace {

int32_t Init(EvtLogContext **handle, int32_t source, int32_t asyncMode) {
  // A null address is answered as a fault inside the guard would be.
  if (!handle) return EDBERR_EXCEPTION_OCCURED;
  // A context given in place of the address of its handle variable.
  if (IsLiveContext(handle)) return EDBERR_NOTINITED;
  // The variable holds either none, a context, or something else (a
  // released handle, an uninitialised variable), which is not overwritten.
  if (*handle) return IsLiveContext(*handle) ? EDBERR_ALREADYINITED : EDBERR_NOTINITED;
  // The record and its format buffer are released on every way out until
  // the handle takes them.
  std::unique_ptr<EvtLogContext> context(platform::NewZeroed<EvtLogContext>());
  if (!context) return EDBERR_UNSPECIFIED;
  context->source = source;
  context->asyncMode = asyncMode != 0;
  context->formatBuffer.reset(platform::NewZeroedArray<WChar>(kFormatBufferChars));
  if (!context->formatBuffer) return EDBERR_UNSPECIFIED;
  if (!LoadContextResources(context.get(), platform::LibraryModule())) return EDBERR_LOADDATAFROMTXTRES;
  if (!AddLiveContext(context.get())) {
    CloseContext(context.get());  // releases the message module
    return EDBERR_UNSPECIFIED;
  }
  *handle = context.release();
  return EDBERR_OK;
}

int32_t Done(EvtLogContext **handle) {
  if (!handle) return EDBERR_EXCEPTION_OCCURED;
  if (IsLiveContext(handle)) return EDBERR_NOTINITED;
  // No write through the context is in flight from here on.
  ContextClosing closing(*handle);
  if (closing.start() != ContextClosing::Start::kStarted) return ClosingRefused(closing);
  // Whatever is still held goes first: a writer thread would otherwise run on
  // in freed memory, and the database object and the module would be lost.
  const int32_t closed = CloseContext(*handle);
  if (closed != EDBERR_OK) return closed;  // its own query is running
  closing.RemoveContext();
  std::unique_ptr<EvtLogContext> released(*handle);
  *handle = nullptr;
  return EDBERR_OK;
}

// The command's text after its first ':' goes into a path field, as a whole
// while a writer thread's settings refresh may read it. A path too long for
// the field is refused: cut, it would name another file.
int32_t SetConfig(EvtLogContext *context, const WChar *command) {
  if (!IsLiveContext(context)) return EDBERR_NOTINITED;
  if (!command) return EDBERR_WRONG_PARAMS;
  ContextSettings &s = context->settings;
  WChar(*field)[kPathChars] = nullptr;
  if (WStartsWith(command, u"set kelmwinini:"))
    field = &s.iniPath;
  else if (WStartsWith(command, u"set eventdb:"))
    field = &s.dbPath;
  if (!field) return EDBERR_UNSPECIFIED;
  return SetPathField(&s, *field, WFindChar(command, u':') + 1) ? EDBERR_OK : EDBERR_WRONG_PARAMS;
}

}  // namespace

EventStore EventStoreOf(EvtLogContext *context) {
  return {&context->database, context->source, &context->settings};
}

WriteTarget WriteTargetOf(EvtLogContext *context) {
  // A writer of the parent, after fork, takes no events: they are stored at once.
  Writer *writer = context->writer && context->writer->RunsHere() ? context->writer.get() : nullptr;
  return {EventStoreOf(context), writer, context->messageModule, &context->placeholders,
          context->formatBuffer.get(), &context->formatBufferUsed};
}

}  // namespace kelm

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_Init(EvtLogContext **handle, int32_t source,
                                                     int32_t asyncMode) {
  return kelm::Guarded([&] { return kelm::Init(handle, source, asyncMode); });
}

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_Done(EvtLogContext **handle) {
  return kelm::Guarded([&] { return kelm::Done(handle); });
}

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_SetConfig(EvtLogContext *context,
                                                          const KELM_WCHAR *command) {
  return kelm::Guarded([&] { return kelm::SetConfig(context, kelm::FromApi(command)); });
}
