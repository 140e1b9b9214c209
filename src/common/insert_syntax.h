// The insert grammar of message texts: a '%', a number of one or two digits
// (the first one 1 to 9), and optionally "!fmt!", the printf format of the
// insert, of at most 30 characters. The message formatter, the placeholder
// analysis and kelmlog's templates all read inserts with ScanInsert; the
// printf grammar inside a format is platform::PrintfDirectives' concern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace kelm {

// The longest format between the two '!' that the message formatter takes.
constexpr size_t kMaxInsertFormatChars = 30;

enum class InsertFormatKind : uint8_t {
  kNone,      // no '!' after the number: the insert is a wide string (%s)
  kValid,     // "!fmt!" with at most 30 characters in fmt
  kTooLong,   // "!fmt!" with more: the formatter fails on it
  kUnclosed,  // a '!' without a closing one: the formatter fails on it
};

struct InsertScan {
  int number = 0;     // 1 to 99; 0 when no insert starts at the '%'
  size_t digits = 0;  // of the number
  InsertFormatKind format = InsertFormatKind::kNone;
  size_t formatLength = 0;  // characters between the two '!' (kValid, kTooLong)

  // Whether the formatter takes this insert.
  bool Valid() const {
    return number != 0 && (format == InsertFormatKind::kNone || format == InsertFormatKind::kValid);
  }
  // Characters from the '%' through the closing '!' of a format that has one,
  // else through the number.
  size_t Length() const {
    const bool closed = format == InsertFormatKind::kValid || format == InsertFormatKind::kTooLong;
    return 1 + digits + (closed ? formatLength + 2 : 0);
  }
  // The first character of fmt, for the insert at percent.
  const WChar *Format(const WChar *percent) const { return percent + 1 + digits + 1; }
};

// The insert that begins at percent (a '%' of a zero-terminated text).
InsertScan ScanInsert(const WChar *percent);

}  // namespace kelm
