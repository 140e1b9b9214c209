// The event that every measurement writes: a message of the scanner's sample
// module (tests/data/kelmscanmsg.rc, message 10) with two string inserts and
// one number,
//   "Infected object %1!s! in archive %2!s! (%3!u! bytes)."
// written on source 1, the scanner.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "api/export_table.h"
#include "common/text.h"
#include "kelmevtlog.h"
#include "write/placeholders.h"

namespace kelm::bench {

constexpr int32_t kSource = 1;
constexpr int32_t kMessageId = 10;
constexpr int32_t kAction = 3;
constexpr int32_t kEventType = 2;
constexpr int32_t kFennId = 7;

// The insert values.
inline constexpr WChar kInsertFile[] = u"C:\\Users\\anna\\Downloads\\setup-tools-2.4.zip";
inline constexpr WChar kInsertArchive[] = u"bin\\setup.exe";
constexpr uint32_t kInsertBytes = 48213;
// The same values in UTF-8, for the references that start from UTF-8.
inline constexpr char kInsertFileUtf8[] = "C:\\Users\\anna\\Downloads\\setup-tools-2.4.zip";
inline constexpr char kInsertArchiveUtf8[] = "bin\\setup.exe";

// The template, its placeholder list by the library's own analysis, and the
// parameter list the library makes of the values above (each value followed
// by "|").
inline constexpr WChar kTemplate[] = u"Infected object %1!s! in archive %2!s! (%3!u! bytes).";
inline const WChar *PlaceholderList() {
  static const std::u16string list = [] {
    WChar text[kPlaceholderListChars];
    PlaceholdersOfTemplate(kTemplate, text, kPlaceholderListChars);
    return std::u16string(text);
  }();
  return list.c_str();
}
inline std::u16string ExpectedParamList() {
  return std::u16string(kInsertFile) + u"|" + kInsertArchive + u"|" + u"48213|";
}

// The exports, from the one binder of the hosts.
using LibraryExports = ExportTable;

// Hands the insert values to WriteEvent2 as its argument list.
inline int32_t CallWriteEvent2(const LibraryExports &lib, EvtLogContext *context, ...) {
  va_list args;
  va_start(args, context);
  const int32_t result = lib.writeEvent2(context, kFennId, kEventType, kAction, kMessageId, args);
  va_end(args);
  return result;
}

inline int32_t WriteBenchEvent(const LibraryExports &lib, EvtLogContext *context) {
  return CallWriteEvent2(lib, context, reinterpret_cast<const KELM_WCHAR *>(kInsertFile),
                         reinterpret_cast<const KELM_WCHAR *>(kInsertArchive), kInsertBytes);
}

}  // namespace kelm::bench
