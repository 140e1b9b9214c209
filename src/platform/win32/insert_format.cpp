// The real FormatMessageW and msvcrt's _vsnwprintf. The printf is resolved from
// msvcrt.dll at run time, so that neither mingw's own printf replacement nor
// another C runtime answers in its place. A text that would make either of
// them write through an argument (%n) goes to our own formatter instead, which
// reads that argument and writes nothing.
#include <windows.h>

#include "platform/emulated/format_message.h"
#include "platform/emulated/vsnwprintf.h"
#include "platform/insert_format.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

using VsnwprintfFn = int(__cdecl *)(wchar_t *, size_t, const wchar_t *, va_list);

VsnwprintfFn ResolveMsvcrtPrintf() {
  // Our DLL imports msvcrt.dll, so it is loaded; LoadLibraryW only in case it
  // is not, and that reference is kept for the life of the process.
  HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
  if (!crt) crt = LoadLibraryW(L"msvcrt.dll");
  if (!crt) return nullptr;
  void *symbol = reinterpret_cast<void *>(GetProcAddress(crt, "_vsnwprintf"));
  return reinterpret_cast<VsnwprintfFn>(symbol);
}

VsnwprintfFn MsvcrtPrintf() {
  static const VsnwprintfFn fn = ResolveMsvcrtPrintf();
  return fn;
}

}  // namespace

size_t SystemFormatMessage(const WChar *source, WChar *out, size_t capacity, va_list *args) {
  if (!source || !out || capacity == 0) return 0;
  if (FormatMessageWritesCount(source)) return OwnFormatMessage(source, out, capacity, args);
  const DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  return FormatMessageW(FORMAT_MESSAGE_FROM_STRING, ToWide(source), 0, 0x0400, ToWide(out), size, args);
}

int FormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args) {
  if (!out || capacity == 0) return -1;
  const VsnwprintfFn fn = MsvcrtPrintf();
  if (!fn || !format || PrintfWritesCount(format)) return OwnFormatPrintf(out, capacity, format, args);
  // _vsnwprintf leaves the terminator out when the text fills the count.
  const int n = fn(ToWide(out), capacity - 1, ToWide(format), args);
  out[capacity - 1] = 0;
  return n < 0 ? -1 : n;
}

}  // namespace kelm::platform
