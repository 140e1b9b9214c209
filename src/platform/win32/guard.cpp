// Fault guard on Windows: a vectored exception handler that acts only for a
// thread inside a guard. It resumes that thread in a recovery routine, which
// jumps back to the guard; every other exception goes on to the host's
// handlers untouched.
//
// A guard around the host's own code (RunHostGuarded) is passed over by the
// vectored handler: its faults take the frame-based search, where the
// host's handlers come first.
//
// Each guard also registers a frame-based handler. It sees an exception only
// when no handler inside the guard took it: a structured exception raised by
// the host's own code inside the guard, such as a Visual C++ throw out of a
// row callback. It unwinds the frames inside the guard (their unwind handlers
// run) and ends the guard as a fault does, so the exception never passes over
// the library's frames with the database lock held.
#include <windows.h>

#include "platform/guard_common.h"

namespace kelm::platform {
namespace {

struct GuardFrame;

// A record of the thread's chain of frame-based handlers, with the guard
// that it belongs to after the two fields that the system reads.
struct SehRegistration {
  SehRegistration *next;
  void *handler;
  GuardFrame *frame;
};

struct GuardFrame {
  SehRegistration registration;
  void *jump[5];        // __builtin_setjmp buffer
  void *sehChain;       // fs:[0] at guard entry, restored on recovery
  GuardFrame *outer;
  GuardCleanup *mark;   // the newest clean-up registered before this guard
  detail::PendingCleanups pending;
  bool hostCode;        // the body is the host's: its faults go to its handlers first
};

thread_local GuardFrame *currentFrame = nullptr;

void *ReadSehChain() {
  void *p;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(p));
  return p;
}

void WriteSehChain(void *p) { __asm__ volatile("movl %0, %%fs:0" : : "r"(p) : "memory"); }

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void RecoverFromFault() {
  GuardFrame *frame = currentFrame;
  detail::TakeCleanupsDownTo(frame->mark, frame->pending);
  WriteSehChain(frame->sehChain);
  __builtin_longjmp(frame->jump, 1);
}

// A fault in the host's own code is left to the frame-based search: the
// host's handlers (IsBadReadPtr's, a __try of its own) come first, and the
// guard's frame handler takes it only when none of them did.
LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
  if (!currentFrame || currentFrame->hostCode || !IsProcessorFault(info->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  // Resume in RecoverFromFault on the faulting thread's own stack, with room
  // for a return address as if it had been called.
  CONTEXT *ctx = info->ContextRecord;
  ctx->Esp = (ctx->Esp - 64) & ~static_cast<DWORD>(15);
  ctx->Esp -= 4;
  ctx->Eip = reinterpret_cast<DWORD>(&RecoverFromFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// RtlUnwind does not keep the caller's callee-saved registers; this stub
// does. Arguments: the target frame, the exception record, RtlUnwind.
__attribute__((naked, noinline)) void GlobalUnwind(void * /*frame*/, EXCEPTION_RECORD * /*record*/,
                                                   void * /*rtlUnwind*/) {
  __asm__ volatile(
      "pushl %ebp\n"
      "pushl %ebx\n"
      "pushl %esi\n"
      "pushl %edi\n"
      "movl 28(%esp), %eax\n"  // rtlUnwind
      "pushl $0\n"             // return value
      "pushl 28(%esp)\n"       // record
      "pushl $1f\n"            // continuation: just behind the call
      "pushl 32(%esp)\n"       // frame
      "call *%eax\n"
      "1:\n"
      "popl %edi\n"
      "popl %esi\n"
      "popl %ebx\n"
      "popl %ebp\n"
      "ret\n");
}

extern "C" EXCEPTION_DISPOSITION __cdecl OnUnhandledInGuard(EXCEPTION_RECORD *record, void *establisher,
                                                           CONTEXT *, void *) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  GuardFrame *frame = static_cast<SehRegistration *>(establisher)->frame;
  if (!frame || frame != currentFrame) return ExceptionContinueSearch;
  GlobalUnwind(establisher, record, reinterpret_cast<void *>(&RtlUnwind));
  RecoverFromFault();
}

// The vectored handler is removed again when the library is unloaded
// (static objects of a DLL are destroyed at its detach), so that no
// exception of the host reaches code that is gone.
struct VectoredHandler {
  void *handle = nullptr;
  ~VectoredHandler() {
    if (handle) RemoveVectoredExceptionHandler(handle);
  }
};
VectoredHandler vectoredHandler;

bool InstallHandlerNow() {
  vectoredHandler.handle = AddVectoredExceptionHandler(1, OnException);
  return true;
}

// Once per process; after that a single load on every guarded call.
void InstallHandler() {
  static const bool done = InstallHandlerNow();
  (void)done;
}

// Returns true when a fault ended the body; *result holds its result otherwise.
__attribute__((noinline)) bool RunFrame(GuardFrame *frame, GuardedBody body, void *state,
                                        int32_t *result) {
  if (__builtin_setjmp(frame->jump) != 0) return true;
  currentFrame = frame;
  *result = body(state);
  return false;
}

int32_t RunFrameGuarded(GuardedBody body, void *state, int32_t faultResult, bool hostCode) {
  InstallHandler();
  GuardFrame frame;
  frame.hostCode = hostCode;
  frame.outer = currentFrame;
  frame.sehChain = ReadSehChain();
  frame.mark = detail::CleanupTop();
  frame.registration = {static_cast<SehRegistration *>(frame.sehChain),
                        reinterpret_cast<void *>(&OnUnhandledInGuard), &frame};
  WriteSehChain(&frame.registration);
  int32_t result = faultResult;
  bool faulted = RunFrame(&frame, body, state, &result);
  WriteSehChain(frame.sehChain);
  currentFrame = frame.outer;
  if (faulted) {
    detail::RunPending(frame.pending);
    return faultResult;
  }
  return result;
}

}  // namespace

int32_t RunGuarded(GuardedBody body, void *state, int32_t faultResult) {
  return RunFrameGuarded(body, state, faultResult, false);
}

int32_t RunHostGuarded(GuardedBody body, void *state, int32_t faultResult) {
  return RunFrameGuarded(body, state, faultResult, true);
}

}  // namespace kelm::platform
