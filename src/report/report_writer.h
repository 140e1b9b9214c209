// Console report files: one small UTF-16 INI-form file per stored event, for
// the agent of the management console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "platform/fail_points.h"
#include "platform/files.h"

namespace kelm {

// A report is written under a name ending in kTemporaryReportExtension and
// committed by renaming it to kReportExtension, the only one the console reads.
inline constexpr WChar kReportExtension[] = u".rpt";
inline constexpr WChar kTemporaryReportExtension[] = u".tmp";

// All zero is a valid, disabled writer.
struct EvtReportWriter {
  WChar eventsDir[kPathChars];    // the report folder, ending with a separator
  WChar tmpFileName[kPathChars];  // the report being written
  int32_t enabled;         // 1 when the agent is installed
};

// Clears the writer, keeps the folder (with a separator added) and enables
// the writer when an agent key has a readable "Path". Always true. A folder
// that does not fit, separator included, leaves eventsDir empty: no report
// can begin then.
[[nodiscard]] bool InitReportWriter(EvtReportWriter *writer, const WChar *folder);
[[nodiscard]] bool FinishReportWriter(EvtReportWriter *writer);

// The text of a report, UTF-16 little-endian with its byte-order mark, in the
// library's working memory.
using ReportBytes = std::basic_string<char, std::char_traits<char>, platform::WorkingMemoryAllocator<char>>;

// One report between BeginReport and CommitReport or DiscardReport: the
// report folder, reached once by the rule of protected links for the
// creation, the rename and the deletion alike; its temporary file, created at
// the start and kept open; and its whole text, which is built here and
// written in one piece at the commit. A draft that goes out of scope with its
// report still begun deletes the file.
struct ReportDraft {
  ReportDraft() = default;
  ~ReportDraft();
  ReportDraft(const ReportDraft &) = delete;
  ReportDraft &operator=(const ReportDraft &) = delete;

  EvtReportWriter *writer = nullptr;  // while a report is begun
  std::optional<platform::RuledFolder> folder;
  std::optional<platform::NewFile> file;
  ReportBytes bytes;
  // Where the Param lines begin, and the highest number among them: a number
  // above it is new, so only a lower one is looked for among the lines.
  size_t paramsAt = 0;
  int64_t highestNumber = INT64_MIN;
};

// The steps of a report are true for success, and true when the writer is
// disabled.
//
// Creates the temporary report exclusively and starts its text with the
// header and the event's numbers. False when the file cannot be created or
// its name does not fit (tmpFileName is then left empty and nothing is
// created).
[[nodiscard]] bool BeginReport(EvtReportWriter *writer, ReportDraft *draft, int32_t source,
                               int32_t fennId, int32_t eventType, int32_t action, int32_t messageId);
// Adds Param<number>=text, without line breaks and cut to 259 characters; a
// number given again replaces its line in place. False when no report is
// begun or there is no memory for the line (the report keeps the others).
[[nodiscard]] bool AddReportParam(EvtReportWriter *writer, ReportDraft *draft, int32_t number,
                                  const WChar *text);
// Writes the text into the file, then gives the report its final extension;
// never replaces a file. A write that fails does not stop the commit: the
// report holds what reached the file.
[[nodiscard]] bool CommitReport(EvtReportWriter *writer, ReportDraft *draft);
// Deletes the temporary report.
[[nodiscard]] bool DiscardReport(EvtReportWriter *writer, ReportDraft *draft);

// The pieces of a report's text, in UTF-16 little-endian. AppendReportText
// adds text as it is (std::bad_alloc when there is no memory). The lines are
// key=value and CR LF: the number as signed decimal text; the text cut to 259
// characters, every CR made "#" and every LF "|". SetTextLine replaces the
// first line of the key at or after `from` (a line start), or appends one.
// The line functions are false when there is no memory, and leave the text
// as it was then.
void AppendReportText(ReportBytes &bytes, std::u16string_view text);
[[nodiscard]] bool AppendIntLine(ReportBytes &bytes, const WChar *key, int32_t value);
[[nodiscard]] bool AppendTextLine(ReportBytes &bytes, const WChar *key, const WChar *text);
[[nodiscard]] bool SetTextLine(ReportBytes &bytes, size_t from, const WChar *key, const WChar *text);
// text with its first occurrence of pattern replaced (a copy when there is
// none, or the pattern is empty).
std::u16string ReplaceFirst(const WChar *text, const WChar *pattern, const WChar *replacement);

}  // namespace kelm
