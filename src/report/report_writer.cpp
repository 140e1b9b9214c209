// The report file of one event: created under a temporary name, filled, then
// renamed to its final extension or deleted.
#include "report/report_writer.h"

#include <cstring>
#include <utility>

#include "config/registry.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace kelm {
namespace {

constexpr const WChar *kSection = u"EVENT";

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

// UTF-16 little-endian, whatever the machine's byte order.
void WriteUtf16(platform::NewFile &file, const WChar *text) {
  std::string bytes;
  for (const WChar *p = text; *p; ++p) {
    bytes.push_back(static_cast<char>(*p & 0xFF));
    bytes.push_back(static_cast<char>(*p >> 8));
  }
  file.Write(bytes.data(), bytes.size());
}

// The header's writes are not checked: a report is committed with whatever
// it holds.
bool CreateWithHeader(const WChar *path) {
  platform::NewFile file(path);
  if (!file.ok()) return false;
  file.Write("\xFF\xFE", 2);
  for (const WChar *line : kHeaderLines) WriteUtf16(file, line);
  return true;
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

bool BeginReport(EvtReportWriter *writer, int32_t source, int32_t fennId, int32_t eventType,
                 int32_t action, int32_t messageId) {
  if (!writer || !writer->enabled) return true;
  if (!MakeTemporaryName(writer)) return false;
  // A name that is taken belongs to someone else: forget it, so that nothing
  // later touches that file.
  if (!CreateWithHeader(writer->tmpFileName)) {
    writer->tmpFileName[0] = 0;
    return false;
  }
  // Like the header's, these writes are not checked: a report is committed
  // with whatever it holds.
  const WChar *path = writer->tmpFileName;
  const std::pair<const WChar *, int32_t> numbers[] = {
      {u"Fenn", fennId}, {u"Source", source}, {u"Type", eventType},
      {u"Action", action}, {u"Msg", messageId}};
  for (const auto &[key, value] : numbers)
    static_cast<void>(WriteIntKey(kSection, key, value, path));
  return true;
}

bool AddReportParam(EvtReportWriter *writer, int32_t number, const WChar *text) {
  if (!writer || !writer->enabled) return true;
  WChar key[kPathChars];
  WFormat(key, kPathChars, u"Param%d", number);
  if (!text) text = u"";
  if (!WFindChar(text, u'\r') && !WFindChar(text, u'\n'))
    return WriteTextKey(kSection, key, text, writer->tmpFileName);
  std::u16string work = ReplaceFirst(text, u"\r\n", u" ");
  work = ReplaceFirst(work.c_str(), u"\r", u" ");
  work = ReplaceFirst(work.c_str(), u"\n", u" ");
  return WriteTextKey(kSection, key, work.c_str(), writer->tmpFileName);
}

bool CommitReport(EvtReportWriter *writer) {
  if (!writer || !writer->enabled) return true;
  WChar target[kPathChars];
  WCopy(target, kPathChars, writer->tmpFileName);
  const WChar *dot = WFindLastChar(target, u'.');
  if (!dot) return false;
  target[dot - target] = 0;
  if (!WAppend(target, kPathChars, kReportExtension)) return false;
  return platform::MoveNoReplace(writer->tmpFileName, target);
}

bool DiscardReport(EvtReportWriter *writer) {
  if (!writer || !writer->enabled) return true;
  return platform::DeleteFileAt(writer->tmpFileName);
}

}  // namespace kelm
