// The report file of one event: created under a temporary name, filled, then
// renamed to its final extension or deleted.
#include "report/report_writer.h"

#include <cstring>
#include <new>
#include <utility>

#include "config/registry.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace kelm {
namespace {

// The values whose presence tells that the console's agent is installed.
constexpr const WChar *kAgentKeys[] = {
    u"SOFTWARE\\Brindor\\Trelvane\\Agent",
    u"SOFTWARE\\Ostrel\\Trelvane\\Agent",
};

constexpr const WChar *kRule = u"#########################################################\r\n";

// The header written before the INI writer takes over, one write per line.
constexpr const WChar *kHeaderLines[] = {
    kRule,
    u"# $KELM$FENNEVENT$RPT\r\n",
    kRule,
    u"# This file has been created automatically.\r\n",
    u"# DO NOT MODIFY!!\r\n",
    kRule,
    u"\r\n",
    u"[EVENT]\r\n",
};

bool AgentInstalled() {
  for (const WChar *key : kAgentKeys) {
    WChar path[kPathChars];
    uint32_t size = sizeof path;
    if (ReadRegistryValue(RegistryRoot::LocalMachine, key, u"Path", path, &size) == 0) return true;
  }
  return false;
}

// The folder with a separator at its end, or nothing when it does not fit.
void SetEventsDir(EvtReportWriter *writer, const WChar *folder) {
  size_t length = WLength(folder);
  if (length == 0) return;
  bool needsSeparator = folder[length - 1] != platform::PathSeparator();
  if (length + (needsSeparator ? 1 : 0) >= kPathChars) return;
  WCopy(writer->eventsDir, kPathChars, folder);
  if (needsSeparator) {
    const WChar separator[] = {platform::PathSeparator(), 0};
    WAppend(writer->eventsDir, kPathChars, separator);
  }
}

// eventsDir and the counter, high then low 32 bits; false when it does not fit.
bool MakeTemporaryName(EvtReportWriter *writer) {
  uint64_t counter = platform::PerformanceCounter();
  if (writer->eventsDir[0] == 0 ||
      WFormat(writer->tmpFileName, kPathChars, u"%s%08X$%08X%s", writer->eventsDir,
              static_cast<uint32_t>(counter >> 32), static_cast<uint32_t>(counter),
              kTemporaryReportExtension) < 0) {
    writer->tmpFileName[0] = 0;
    return false;
  }
  return true;
}

// The name of the temporary report within the folder.
const WChar *TemporaryName(const EvtReportWriter *writer) {
  return writer->tmpFileName + WLength(writer->eventsDir);
}

// The temporary name with the final extension in place of its own; false
// when it has none or the result does not fit.
bool FinalName(const WChar *temporary, WChar (&target)[kPathChars]) {
  WCopy(target, kPathChars, temporary);
  const WChar *dot = WFindLastChar(target, u'.');
  if (!dot) return false;
  target[dot - target] = 0;
  return WAppend(target, kPathChars, kReportExtension);
}

// Room for the header, the numbers and a few parameters: the text of most
// reports takes this one allocation.
constexpr size_t kFirstTextBytes = 2048;

// The byte-order mark, the header lines and the event's numbers.
bool StartText(ReportBytes &bytes, const std::pair<const WChar *, int32_t> (&numbers)[5]) {
  try {
    bytes.reserve(kFirstTextBytes);
    bytes.assign("\xFF\xFE", 2);
    for (const WChar *line : kHeaderLines) AppendReportText(bytes, line);
  } catch (const std::bad_alloc &) {
    bytes.clear();
    return false;
  }
  for (const auto &[key, value] : numbers)
    if (!AppendIntLine(bytes, key, value)) return false;
  return true;
}

// Ends the draft's report: its file closed, its memory given back.
void Release(ReportDraft *draft) {
  draft->file.reset();
  draft->folder.reset();
  ReportBytes().swap(draft->bytes);
  draft->writer = nullptr;
  draft->paramsAt = 0;
  draft->highestNumber = INT64_MIN;
}

bool Begun(const EvtReportWriter *writer, const ReportDraft *draft) {
  return draft && draft->writer == writer && draft->file;
}

}  // namespace

bool InitReportWriter(EvtReportWriter *writer, const WChar *folder) {
  if (!writer) return true;
  std::memset(writer, 0, sizeof *writer);
  SetEventsDir(writer, folder);
  if (AgentInstalled()) writer->enabled = 1;
  return true;
}

bool FinishReportWriter(EvtReportWriter *) { return true; }

bool BeginReport(EvtReportWriter *writer, ReportDraft *draft, int32_t source, int32_t fennId,
                 int32_t eventType, int32_t action, int32_t messageId) {
  if (!writer || !writer->enabled) return true;
  if (!draft) return false;
  if (draft->writer) static_cast<void>(DiscardReport(draft->writer, draft));
  if (!MakeTemporaryName(writer)) return false;
  // A name that is taken belongs to someone else: forget it, so that nothing
  // later touches that file.
  draft->folder.emplace(writer->eventsDir);
  if (draft->folder->ok()) draft->file.emplace(*draft->folder, TemporaryName(writer));
  if (!draft->file || !draft->file->ok()) {
    draft->file.reset();
    draft->folder.reset();
    writer->tmpFileName[0] = 0;
    return false;
  }
  draft->writer = writer;
  // Text that does not fit in memory is not a reason to stop: the report is
  // committed with what it holds, as one whose writes failed.
  const std::pair<const WChar *, int32_t> numbers[] = {
      {u"Fenn", fennId}, {u"Source", source}, {u"Type", eventType},
      {u"Action", action}, {u"Msg", messageId}};
  static_cast<void>(StartText(draft->bytes, numbers));
  draft->paramsAt = draft->bytes.size();
  return true;
}

bool AddReportParam(EvtReportWriter *writer, ReportDraft *draft, int32_t number,
                    const WChar *text) {
  if (!writer || !writer->enabled) return true;
  if (!Begun(writer, draft)) return false;
  WChar key[kPathChars];
  WFormat(key, kPathChars, u"Param%d", number);
  if (!text) text = u"";
  // The storage numbers its parameters upwards: each is a new line.
  const bool isNew = number > draft->highestNumber;
  if (isNew) draft->highestNumber = number;
  try {
    if (!WFindChar(text, u'\r') && !WFindChar(text, u'\n'))
      return isNew ? AppendTextLine(draft->bytes, key, text)
                   : SetTextLine(draft->bytes, draft->paramsAt, key, text);
    std::u16string work = ReplaceFirst(text, u"\r\n", u" ");
    work = ReplaceFirst(work.c_str(), u"\r", u" ");
    work = ReplaceFirst(work.c_str(), u"\n", u" ");
    return isNew ? AppendTextLine(draft->bytes, key, work.c_str())
                 : SetTextLine(draft->bytes, draft->paramsAt, key, work.c_str());
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The rename alone decides: a report whose text did not reach the file whole
// is committed with what it holds.
bool CommitReport(EvtReportWriter *writer, ReportDraft *draft) {
  if (!writer || !writer->enabled) return true;
  if (!Begun(writer, draft)) return false;
  static_cast<void>(draft->file->Write(draft->bytes.data(), draft->bytes.size()));
  draft->file.reset();  // closed before its rename
  WChar target[kPathChars];
  const bool committed =
      FinalName(TemporaryName(writer), target) && draft->folder->Rename(TemporaryName(writer), target);
  Release(draft);
  return committed;
}

// The file is closed first: Windows deletes no file that is open. Without a
// report begun in the draft, the last temporary name is deleted by its path.
bool DiscardReport(EvtReportWriter *writer, ReportDraft *draft) {
  if (!writer || !writer->enabled) return true;
  if (!Begun(writer, draft)) {
    if (draft && draft->writer == writer) Release(draft);
    return platform::DeleteFileAt(writer->tmpFileName);
  }
  draft->file.reset();
  const bool removed = draft->folder->Remove(TemporaryName(writer));
  Release(draft);
  return removed;
}

ReportDraft::~ReportDraft() {
  if (writer) static_cast<void>(DiscardReport(writer, this));
}

}  // namespace kelm
