// Fault guard on Windows: a vectored exception handler that acts only for a
// thread inside a guard. It resumes that thread in a recovery routine, which
// jumps back to the guard; every other exception goes on to the host's
// handlers untouched.
#include <windows.h>

#include <mutex>

#include "platform/guard_common.h"

namespace kelm::platform {
namespace {

struct GuardFrame {
  void *jump[5];        // __builtin_setjmp buffer
  void *sehChain;       // fs:[0] at guard entry, restored on recovery
  GuardFrame *outer;
  GuardCleanup *mark;   // the newest clean-up registered before this guard
  detail::PendingCleanups pending;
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

LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
  if (!currentFrame || !IsProcessorFault(info->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  // Resume in RecoverFromFault on the faulting thread's own stack, with room
  // for a return address as if it had been called.
  CONTEXT *ctx = info->ContextRecord;
  ctx->Esp = (ctx->Esp - 64) & ~static_cast<DWORD>(15);
  ctx->Esp -= 4;
  ctx->Eip = reinterpret_cast<DWORD>(&RecoverFromFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] { AddVectoredExceptionHandler(1, OnException); });
}

// Returns true when a fault ended the body; *result holds its result otherwise.
__attribute__((noinline)) bool RunFrame(GuardFrame *frame, GuardedBody body, void *state,
                                        int32_t *result) {
  if (__builtin_setjmp(frame->jump) != 0) return true;
  currentFrame = frame;
  *result = body(state);
  return false;
}

}  // namespace

int32_t RunGuarded(GuardedBody body, void *state, int32_t faultResult) {
  InstallHandler();
  GuardFrame frame;
  frame.outer = currentFrame;
  frame.sehChain = ReadSehChain();
  frame.mark = detail::CleanupTop();
  int32_t result = faultResult;
  bool faulted = RunFrame(&frame, body, state, &result);
  currentFrame = frame.outer;
  if (faulted) {
    detail::RunPending(frame.pending);
    return faultResult;
  }
  return result;
}

}  // namespace kelm::platform
