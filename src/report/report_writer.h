// Console report files: one small UTF-16 INI-form file per stored event, for
// the agent of the management console.
#pragma once

#include <cstdint>
#include <string>

#include "common/buffer_sizes.h"
#include "common/text.h"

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

// The steps of a report are true for success, and true when the writer is
// disabled.
//
// Creates the temporary report with its header and the event's numbers.
// False when the file cannot be created or its name does not fit
// (tmpFileName is then left empty and nothing is created).
[[nodiscard]] bool BeginReport(EvtReportWriter *writer, int32_t source, int32_t fennId,
                               int32_t eventType, int32_t action, int32_t messageId);
// Adds Param<number>=text, without line breaks and cut to 259 characters.
[[nodiscard]] bool AddReportParam(EvtReportWriter *writer, int32_t number, const WChar *text);
// Gives the report its final extension; never replaces a file.
[[nodiscard]] bool CommitReport(EvtReportWriter *writer);
// Deletes the temporary report.
[[nodiscard]] bool DiscardReport(EvtReportWriter *writer);

// Sets key to the signed decimal value through the INI writer; true for
// success.
[[nodiscard]] bool WriteIntKey(const WChar *section, const WChar *key, int32_t value,
                               const WChar *path);
// Sets key to text cut to 259 characters, every CR made "#" and every LF "|";
// true for success.
[[nodiscard]] bool WriteTextKey(const WChar *section, const WChar *key, const WChar *text,
                                const WChar *path);
// text with its first occurrence of pattern replaced (a copy when there is
// none, or the pattern is empty).
std::u16string ReplaceFirst(const WChar *text, const WChar *pattern, const WChar *replacement);

}  // namespace kelm
