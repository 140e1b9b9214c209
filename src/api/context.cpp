// Creating, configuring and releasing contexts.
#include <memory>

#include "api/api_text.h"
#include "api/context.h"
#include "api/context_resources.h"
#include "common/guarded.h"
#include "platform/fail_points.h"
#include "platform/modules.h"

namespace kelm {

EvtLogContext *legacyContext = nullptr;  // none from the load of the library on

namespace {

// The record and its format buffer while Init builds them; whatever is not
// handed over is released on every way out.
struct ContextParts {
  EvtLogContext *context = nullptr;
  ~ContextParts() {
    if (!context) return;
    delete[] context->formatBuffer;
    delete context;
  }
  EvtLogContext *Release() {
    EvtLogContext *c = context;
    context = nullptr;
    return c;
  }
};

int32_t Init(EvtLogContext **handle, int32_t source, int32_t asyncMode) {
  // A null address is answered as a fault inside the guard would be.
  if (!handle) return EDBERR_EXCEPTION_OCCURED;
  if (*handle) return EDBERR_ALREADYINITED;
  ContextParts parts;
  parts.context = platform::NewZeroed<EvtLogContext>();
  if (!parts.context) return EDBERR_UNSPECIFIED;
  parts.context->source = source;
  parts.context->asyncMode = asyncMode;
  parts.context->formatBuffer = platform::NewZeroedArray<WChar>(kFormatBufferChars);
  if (!parts.context->formatBuffer) return EDBERR_UNSPECIFIED;
  if (!LoadContextResources(parts.context, platform::LibraryModule())) return EDBERR_LOADDATAFROMTXTRES;
  *handle = parts.Release();
  return EDBERR_OK;
}

int32_t Done(EvtLogContext **handle) {
  if (!handle) return EDBERR_EXCEPTION_OCCURED;
  if (!*handle) return EDBERR_NOTINITED;
  if ((*handle)->queryInProgress) return EDBERR_FAILED;  // from its own row callback
  delete[] (*handle)->formatBuffer;
  delete *handle;
  *handle = nullptr;
  return EDBERR_OK;
}

// Copies the text after the command's first ':' into a path field, as a
// whole while a writer thread's settings refresh may read it.
int32_t SetPathField(EvtLogContext *context, WChar *field, const WChar *command) {
  std::lock_guard<std::mutex> hold(context->settingsLock);
  WCopyField(field, kPathChars, WFindChar(command, u':') + 1);
  return EDBERR_OK;
}

int32_t SetConfig(EvtLogContext *context, const WChar *command) {
  if (!context) return EDBERR_NOTINITED;
  if (!command) return EDBERR_WRONG_PARAMS;
  if (WStartsWith(command, u"set kelmwinini:"))
    return SetPathField(context, context->iniPath, command);
  if (WStartsWith(command, u"set eventdb:")) return SetPathField(context, context->dbPath, command);
  return EDBERR_UNSPECIFIED;
}

}  // namespace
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
