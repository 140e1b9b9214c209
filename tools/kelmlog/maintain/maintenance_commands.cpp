#include "kelmlog/maintain/maintenance_commands.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "kelmlog/events/event_types.h"
#include "kelmlog/host/host.h"
#include "kelmlog/maintain/retention_limit.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

std::u16string U16(const std::string &text) { return kelm::Utf8ToUtf16(text); }

std::string IdList(const std::vector<int64_t> &ids, const char *separator, bool trailing) {
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i) list += std::to_string(ids[i]) + (trailing || i + 1 < ids.size() ? separator : "");
  return list;
}

std::set<int64_t> ExistingIds(const RowReader &log, const std::vector<int64_t> &ids) {
  std::set<int64_t> found;
  for (const Row &row : log.Query(U16("select EventsId from Events where EventsId in (" + IdList(ids, ", ", false) + ");")))
    if (!row.empty()) found.insert(AsNumber(row[0]));
  return found;
}

int64_t EventCount(const RowReader &log) { return FirstNumber(log.Query(u"select count(*) from Events;")); }

std::string Padded(const std::string &text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string DateText(const std::optional<std::u16string> &value) {
  return value ? LocalTimeText(AsNumber(value)) : "-";
}

// The events per source and per type. Each row ends with the name of its
// source or type where it has one, so that the columns before it stay
// where scripts find them.
std::string SourceTable(const RowReader &log, MessageCatalog &catalog) {
  std::string text = "\nevents per source\n  SOURCE  EVENTS  OLDEST               NEWEST               NAME\n";
  for (const Row &row : log.Query(u"select SourceId, count(*), min(Date), max(Date) from Events "
                                  u"group by SourceId order by SourceId;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s  ", AsText(row[0]).c_str(), AsText(row[1]).c_str());
    const std::string name = kelm::Utf16ToUtf8(catalog.SourceName(static_cast<int32_t>(AsNumber(row[0]))));
    text += line + Padded(DateText(row[2]), 19) + "  " +
            (name.empty() ? DateText(row[3]) : Padded(DateText(row[3]), 19) + "  " + name) + "\n";
  }
  return text;
}

std::string TypeTable(const RowReader &log) {
  std::string text = "\nevents per type\n    TYPE  EVENTS  NAME\n";
  for (const Row &row : log.Query(u"select Type, count(*) from Events group by Type order by Type;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s", AsText(row[0]).c_str(), AsText(row[1]).c_str());
    const std::string_view name = TypeName(static_cast<int32_t>(AsNumber(row[0])));
    text += line + (name.empty() ? std::string() : "  " + std::string(name)) + "\n";
  }
  return text;
}

}  // namespace

int RunCheckLimits(const GlobalOptions &global) {
  Host host(global);
  auto log = host.OpenForMaintenance();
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
  auto log = host.OpenForMaintenance();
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

// Each page: the ids of the oldest kRemovePage events dated before the
// bound (one read), then one "remove events:" of those ids, so that the
// library removes them by its own rule: it records the removal in the
// chain of events (a plain delete would show to verify as a removal outside
// the rules), takes their parameters and compacts the file. Other writers
// get the lock between the calls.
constexpr int64_t kRemovePage = 100000;

int64_t CountBefore(const EventLog &log, const std::string &bound) {
  return FirstNumber(log.Query(U16("select count(*) from Events where " + bound + ";")));
}

// How many went, and whether the page was the last (fewer than a page
// were left to remove).
struct RemovedPage {
  int64_t removed;
  bool last;
};

RemovedPage RemovePage(const EventLog &log, int64_t before) {
  const std::string bound = "Date < " + std::to_string(before);
  std::vector<int64_t> ids;
  const int32_t read = log.StreamValues(
      U16("select EventsId from Events where " + bound + " order by Date, EventsId limit " +
          std::to_string(kRemovePage) + ";"),
      [&](const RowValues &row) {
        if (row.columns > 0) ids.push_back(AsNumber(row[0]));
        return true;
      });
  if (read != EDBERR_OK) throw log.LibraryFailure("cannot read the events to remove", read);
  if (ids.empty()) return {0, true};
  const int64_t dated = CountBefore(log, bound);
  std::vector<Row> none;
  const int32_t rc = log.TryQuery(U16("remove events:" + IdList(ids, ";", true)), none);
  if (rc != EDBERR_OK) throw log.LibraryFailure("cannot remove the events", rc);
  return {dated - CountBefore(log, bound), ids.size() < static_cast<size_t>(kRemovePage)};
}

int RunRemoveBefore(const GlobalOptions &global, const std::string &when) {
  const int64_t before = *ParseWhen(when, Now());
  Host host(global);
  auto log = host.OpenForMaintenance();
  int64_t removed = 0;
  for (bool last = false; !last;) {
    const RemovedPage page = RemovePage(*log, before);
    removed += page.removed;
    last = page.last || page.removed == 0;
  }
  Print("removed " + std::to_string(removed) + " event(s) dated before " + LocalTimeText(before) + "\n");
  return 0;
}

int RunStats(const GlobalOptions &global) {
  Host host(global);
  auto log = host.OpenForReading();
  std::string path;
  for (const Row &row : log->Query(u"pragma database_list;"))
    if (row.size() >= 3 && AsText(row[1]) == "main") path = AsText(row[2]);
  const int64_t pages = FirstNumber(log->Query(u"pragma page_count;"));
  const int64_t pageSize = FirstNumber(log->Query(u"pragma page_size;"));
  const std::vector<Row> totals = log->Query(u"select count(*), min(Date), max(Date) from Events;");
  const int64_t params = FirstNumber(log->Query(u"select count(*) from Params;"));

  std::string text = "database     " + path + "\n";
  text += "file size    " + std::to_string(pages * pageSize) + " bytes (" + std::to_string(pages) + " pages of " +
          std::to_string(pageSize) + ")\n";
  const Row total = totals.empty() ? Row(3) : totals[0];
  text += "events       " + std::to_string(AsNumber(total[0])) + ", with " + std::to_string(params) + " parameters\n";
  text += "oldest       " + DateText(total[1]) + "\nnewest       " + DateText(total[2]) + "\n";
  text += "limit        " + RetentionText(ReadRetentionLimit(host.IniPath())) + "\n";
  if (global.ini.empty()) text += "             (the library's own INI file, unless the registry names another data folder)\n";

  text += SourceTable(*log, host.catalog()) + TypeTable(*log);
  Print(text);
  return 0;
}

}  // namespace kelmlog
