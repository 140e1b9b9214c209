// Console report files: one small UTF-16 INI-form file per stored event, for
// the agent of the management console.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelm {

// All zero is a valid, disabled writer.
struct EvtReportWriter {
  WChar eventsDir[260];    // the report folder, ending with a separator
  WChar tmpFileName[260];  // the report being written
  int32_t enabled;         // 1 when the agent is installed
};

int32_t InitReportWriter(EvtReportWriter *writer, const WChar *folder);
int32_t FinishReportWriter(EvtReportWriter *writer);
int32_t BeginReport(EvtReportWriter *writer, int32_t source, int32_t fennId, int32_t eventType,
                    int32_t action, int32_t messageId);
int32_t AddReportParam(EvtReportWriter *writer, int32_t number, const WChar *text);
int32_t CommitReport(EvtReportWriter *writer);
int32_t DiscardReport(EvtReportWriter *writer);

}  // namespace kelm
