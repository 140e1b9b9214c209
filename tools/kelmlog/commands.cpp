#include "commands.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

#include "api/result_codes.h"
#include "common/text.h"
#include "errors.h"
#include "host.h"
#include "inserts.h"
#include "template_text.h"
#include "when.h"

namespace kelmlog {
namespace {

std::u16string U16(const std::string &text) { return kelm::Utf8ToUtf16(text); }

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// How often --follow looks for new events.
constexpr auto kFollowInterval = std::chrono::seconds(1);

int64_t PrintEvents(Host &host, OutputFormat format, const std::vector<EventRecord> &events, int64_t lastId) {
  std::string text;
  for (const auto &event : events) {
    text += FormatEvent(format, event, EventText(host.catalog(), event));
    if (event.id > lastId) lastId = event.id;
  }
  if (!text.empty()) Print(text);
  return lastId;
}

EventFilter FilterOf(const ShowOptions &options) {
  EventFilter filter;
  filter.count = options.count;
  filter.sources = options.sources;
  filter.types = options.types;
  const int64_t now = Now();
  if (!options.since.empty()) filter.since = ParseWhen(options.since, now);
  if (!options.until.empty()) filter.until = ParseWhen(options.until, now);
  return filter;
}

std::vector<ArgumentSlot> SlotsFor(MessageCatalog &catalog, const WriteOptions &options) {
  if (auto text = catalog.Template(options.source, options.message)) return ArgumentSlots(ParseTemplate(*text));
  // Without a template the library refuses the event before it reads any
  // value; the inserts go as strings.
  return std::vector<ArgumentSlot>(options.inserts.size(), ArgumentSlot{ValueKind::kWideString, true});
}

std::string IdList(const std::vector<int64_t> &ids, const char *separator, bool trailing) {
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i) list += std::to_string(ids[i]) + (trailing || i + 1 < ids.size() ? separator : "");
  return list;
}

std::set<int64_t> ExistingIds(const EventLog &log, const std::vector<int64_t> &ids) {
  std::set<int64_t> found;
  for (const Row &row : log.Query(U16("select EventsId from Events where EventsId in (" + IdList(ids, ", ", false) + ");")))
    if (!row.empty()) found.insert(AsNumber(row[0]));
  return found;
}

int64_t EventCount(const EventLog &log) { return FirstNumber(log.Query(u"select count(*) from Events;")); }

std::string Text(const std::optional<std::u16string> &value) { return value ? kelm::Utf16ToUtf8(*value) : ""; }

std::string Padded(const std::string &text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

void Print(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Warn(const std::string &text) { std::fprintf(stderr, "kelmlog: warning: %s\n", text.c_str()); }

int RunCodes(const GlobalOptions &global) {
  Host host(global);
  std::string text = std::string("kelmevtlog ") + KELMEVTLOG_VERSION_STRING + "\n";
  for (int32_t code = EDBERR_OK; code <= kelm::kLastResultCode; ++code) {
    KELM_WCHAR buffer[128] = {};
    const bool has = host.library().api().errMsgText(code, buffer, 128) == 1;
    char line[16];
    std::snprintf(line, sizeof line, "%3d  ", code);
    text += line + (has ? kelm::Utf16ToUtf8(reinterpret_cast<const char16_t *>(buffer)) : "(no message)") + "\n";
  }
  Print(text);
  return 0;
}

int RunWrite(const GlobalOptions &global, const WriteOptions &options) {
  Host host(global);
  // The values are checked against the template before anything is opened.
  const InsertValues values(SlotsFor(host.catalog(), options), options.inserts);
  for (const auto &warning : values.warnings()) Warn(warning);
  auto log = host.OpenForWriting(options.source, options.async);
  const int32_t rc = WriteWithInserts(host.library().api().writeEvent2, log->context(), options.fenn, options.type,
                                      options.action, options.message, values.words());
  if (rc != EDBERR_OK) throw log->LibraryFailure("cannot write the event", rc);
  // Closing stops an asynchronous context's writer, which stores the queued
  // event first.
  log.reset();
  return 0;
}

int RunShow(const GlobalOptions &global, const ShowOptions &options) {
  Host host(global);
  auto log = host.OpenForReading();
  EventFilter filter = FilterOf(options);
  // The greatest id comes from the same call, so that --follow goes on from
  // exactly what this view saw.
  const std::vector<Row> rows = log->Query(u"select coalesce(max(EventsId), 0) from Events; " + EventsSql(filter));
  const std::vector<EventRecord> events = EventsFromRows(rows);
  if (events.empty() && options.format == OutputFormat::kText && !options.follow) {
    Print("-- no events --\n");
    return 0;
  }
  Print(EventHeader(options.format));
  int64_t lastId = PrintEvents(host, options.format, events, FirstNumber(rows));
  while (options.follow) {
    std::this_thread::sleep_for(kFollowInterval);
    filter.count.reset();
    filter.afterId = lastId;
    lastId = PrintEvents(host, options.format, EventsFromRows(log->Query(EventsSql(filter))), lastId);
  }
  return 0;
}

int RunQuery(const GlobalOptions &global, const QueryOptions &options) {
  Host host(global);
  auto log = host.OpenForReading();
  std::string text;
  for (const Row &row : log->Query(U16(options.sql))) text += FormatRow(options.format, row);
  Print(text);
  return 0;
}

int RunCheckLimits(const GlobalOptions &global) {
  Host host(global);
  auto log = host.OpenForReading();
  const int64_t before = EventCount(*log);
  std::vector<Row> none;
  const int32_t rc = log->TryQuery(u"check limits", none);
  if (rc != EDBERR_OK) throw log->LibraryFailure("check limits failed", rc);
  const int64_t after = EventCount(*log);
  Print("check limits: " + std::to_string(before) + " events before, " + std::to_string(after) + " after\n");
  return 0;
}

int RunRemove(const GlobalOptions &global, const std::vector<int64_t> &ids) {
  Host host(global);
  auto log = host.OpenForReading();
  const std::set<int64_t> existing = ExistingIds(*log, ids);
  for (int64_t id : std::set<int64_t>(ids.begin(), ids.end()))
    if (!existing.count(id)) Warn("no event with id " + std::to_string(id));
  std::vector<Row> none;
  const int32_t rc = log->TryQuery(U16("remove events:" + IdList(ids, ";", true)), none);
  if (rc != EDBERR_OK) throw log->LibraryFailure("cannot remove the events", rc);
  const size_t left = ExistingIds(*log, ids).size();
  Print("removed " + std::to_string(existing.size() - left) + " event(s)\n");
  return 0;
}

int RunStats(const GlobalOptions &global) {
  Host host(global);
  auto log = host.OpenForReading();
  std::string path;
  for (const Row &row : log->Query(u"pragma database_list;"))
    if (row.size() >= 3 && Text(row[1]) == "main") path = Text(row[2]);
  const int64_t pages = FirstNumber(log->Query(u"pragma page_count;"));
  const int64_t pageSize = FirstNumber(log->Query(u"pragma page_size;"));
  const std::vector<Row> totals = log->Query(u"select count(*), min(Date), max(Date) from Events;");
  const int64_t params = FirstNumber(log->Query(u"select count(*) from Params;"));
  const auto date = [](const std::optional<std::u16string> &v) { return v ? LocalTimeText(AsNumber(v)) : "-"; };

  std::string text = "database     " + path + "\n";
  text += "file size    " + std::to_string(pages * pageSize) + " bytes (" + std::to_string(pages) + " pages of " +
          std::to_string(pageSize) + ")\n";
  const Row total = totals.empty() ? Row(3) : totals[0];
  text += "events       " + std::to_string(AsNumber(total[0])) + ", with " + std::to_string(params) + " parameters\n";
  text += "oldest       " + date(total[1]) + "\nnewest       " + date(total[2]) + "\n";

  text += "\nevents per source\n  SOURCE  EVENTS  OLDEST               NEWEST\n";
  for (const Row &row : log->Query(u"select SourceId, count(*), min(Date), max(Date) from Events "
                                   u"group by SourceId order by SourceId;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s  ", Text(row[0]).c_str(), Text(row[1]).c_str());
    text += line + Padded(date(row[2]), 19) + "  " + date(row[3]) + "\n";
  }
  text += "\nevents per type\n    TYPE  EVENTS\n";
  for (const Row &row : log->Query(u"select Type, count(*) from Events group by Type order by Type;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s\n", Text(row[0]).c_str(), Text(row[1]).c_str());
    text += line;
  }
  Print(text);
  return 0;
}

}  // namespace kelmlog
