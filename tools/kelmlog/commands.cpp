#include "commands.h"

#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "api/result_codes.h"
#include "common/text.h"
#include "database_check.h"
#include "errors.h"
#include "follow.h"
#include "host.h"
#include "inserts.h"
#include "retention_limit.h"
#include "shown_events.h"
#include "template_text.h"
#include "when.h"

namespace kelmlog {
namespace {

std::u16string U16(const std::string &text) { return kelm::Utf8ToUtf16(text); }

// Events per query of show: each page is one call, so a writer of another
// process gets the lock between pages, and memory stays bounded.
constexpr size_t kPageEvents = 2000;


// An SQL test: the table has an index whose first column is this one.
std::string IndexLeadingWith(const char *table, const char *column) {
  return std::string("exists (select 1 from pragma_index_list('") + table + "') l, pragma_index_info(l.name) i " +
         "where i.seqno = 0 and i.name = '" + column + "')";
}

// A count that a few pages hold: the walk then goes page by page, whether
// the file has the indexes that make a page cheap or not.
bool FewPages(const EventFilter &filter) {
  return filter.count && *filter.count <= static_cast<int64_t>(kPageEvents);
}

// What show looks at first, in one call: the greatest id (where --follow
// goes on from), the last event of the selection and, with a count, its
// first, and for --follow the newest events.
struct View {
  bool indexed = false;  // the file has indexes on Events(Date) and Params(EventId); asked only beyond a few pages
  int64_t greatestId = 0;
  std::optional<EventKey> first;
  std::optional<EventKey> last;
  std::vector<Row> newest;
};

View ViewOf(const RowReader &log, const EventFilter &filter, bool follow) {
  const std::string where = " from Events where " + FilterConditions(filter) + " order by Date desc, EventsId desc limit 1";
  std::string sql = "select 'g', coalesce(max(EventsId), 0) from Events; select 'l', Date, EventsId" + where + ";";
  if (!FewPages(filter))
    sql += " select 'i', " + IndexLeadingWith("Events", "Date") + " and " + IndexLeadingWith("Params", "EventId") + ";";
  if (filter.count) sql += " select 'f', Date, EventsId" + where + " offset " + std::to_string(*filter.count - 1) + ";";
  View view;
  for (const Row &row : log.Query(kelm::Utf8ToUtf16(sql))) {
    const std::string kind = AsText(row[0]);
    if (kind == "g") view.greatestId = AsNumber(row[1]);
    if (kind == "i") view.indexed = AsNumber(row[1]) != 0;
    if (kind == "l") view.last = EventKey{AsNumber(row[1]), AsNumber(row[2])};
    if (kind == "f") view.first = EventKey{AsNumber(row[1]), AsNumber(row[2])};
  }
  if (follow) view.newest = log.Query(PageSql("1", "EventsId desc", Follower::kSeedEvents, true));
  return view;
}

// Hands the events of one statement (JoinedSql) to shown as its rows come;
// returns how many there were and the last one's key, or that shown has
// taken enough. A page is then read to its end (a bounded number of rows):
// a statement that is stopped ends as a failure, whose message the library
// prints. The whole selection in one statement is stopped.
struct Streamed {
  size_t events = 0;
  std::optional<EventKey> last;
  bool more = true;
};

Streamed StreamEvents(const RowReader &log, ShownEvents &shown, const std::u16string &sql, bool page) {
  Streamed streamed;
  EventAssembler assembler;
  const auto take = [&](const EventRecord &event) {
    ++streamed.events;
    streamed.last = EventKey{event.date, event.id};
    streamed.more = shown.Add(event);
  };
  const int32_t rc = log.StreamValues(sql, [&](const RowValues &row) {
    if (!streamed.more) return page;
    if (const EventRecord *event = assembler.Add(row)) take(*event);
    return streamed.more || page;
  });
  if (!streamed.more && !page) return streamed;
  if (rc != EDBERR_OK) throw log.LibraryFailure("cannot read the events", rc);
  if (!streamed.more) return streamed;
  if (const EventRecord *event = assembler.Finish()) take(*event);
  return streamed;
}

// Hands the selection to shown, oldest first (newest first with
// newestFirst), page by page where the indexes make a page cheap, until it
// has enough; events above the view's greatest id are left to --follow.
void WalkSelection(const RowReader &log, ShownEvents &shown, bool newestFirst, const EventFilter &filter,
                   const View &view) {
  const std::string fixed =
      FilterConditions(filter) + " and EventsId <= " + std::to_string(view.greatestId) + " and ";
  if (!view.indexed && !FewPages(filter)) {
    StreamEvents(log, shown, JoinedSql(fixed + KeyRange(view.first, view.last), newestFirst), false);
    return;
  }
  std::optional<EventKey> from = view.first, to = view.last;
  for (;;) {
    const Streamed page =
        StreamEvents(log, shown, JoinedSql(fixed + KeyRange(from, to), newestFirst, kPageEvents), true);
    if (!page.more || page.events < kPageEvents) return;
    if (newestFirst)
      to = EventKey{page.last->date, page.last->id - 1};
    else
      from = EventKey{page.last->date, page.last->id + 1};
  }
}

// What goes out before the first event: the pager's start, the header.
void BeginShow(const ShowOptions &options, const EventStyle &style) {
  if (options.pager && !options.follow) StartPager(*options.pager);
  Print(EventHeader(style));
}

// A count that one page holds, without --follow: the newest events of the
// selection in one call (one statement finds them), instead of a first look
// and then the page. The header goes out before the first event; with none,
// the answer is that of a look that found none.
void ShowNewest(Host &host, const RowReader &log, const ShowOptions &options, const EventStyle &style,
                const EventFilter &filter) {
  std::unique_ptr<ShownEvents> shown;
  bool more = true;
  const auto take = [&](const EventRecord &event) {
    if (!shown) {
      BeginShow(options, style);
      shown = std::make_unique<ShownEvents>(host, style, std::nullopt, std::nullopt, options.reverse);
    }
    if (more) more = shown->Add(event);
  };
  EventAssembler assembler;
  const int32_t rc =
      log.StreamValues(NewestJoinedSql(FilterConditions(filter), static_cast<size_t>(*filter.count), options.reverse),
                       [&](const RowValues &row) {
                         if (const EventRecord *event = assembler.Add(row)) take(*event);
                         return true;
                       });
  if (rc != EDBERR_OK) throw log.LibraryFailure("cannot read the events", rc);
  if (const EventRecord *event = assembler.Finish()) take(*event);
  if (shown) return shown->Finish();
  if (options.style.format == OutputFormat::kText) return Print("-- no events --\n");
  BeginShow(options, style);
}

EventFilter FilterOf(MessageCatalog &catalog, const ShowOptions &options) {
  EventFilter filter;
  filter.count = options.count;
  for (const auto &value : options.sources) {
    const auto named = SourcesNamed(catalog, value);
    filter.sources.insert(filter.sources.end(), named.begin(), named.end());
  }
  filter.types = options.types;
  filter.messages = options.messages;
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

// What a result code of writing means for the event asked for.
std::string WriteFailureCause(const WriteOptions &options, int32_t rc) {
  const std::string source = std::to_string(options.source);
  if (rc == EDBERR_LOADSTRINGFAILED)
    return "cannot write the event: the message module of source " + source + " has no message " +
           std::to_string(options.message);
  return "cannot write the event";
}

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

}  // namespace

namespace {
kelm::platform::ProgramOutput *programOutput = nullptr;
kelm::platform::Pager *runningPager = nullptr;
}  // namespace

void SetProgramOutput(kelm::platform::ProgramOutput *output) { programOutput = output; }

std::string TakeEngineMessage() {
  static const std::string prefix = "Error executing query: ";
  const std::string line = programOutput ? programOutput->TakeOthersLine() : std::string();
  return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : std::string();
}

void ForgetEngineMessage() {
  if (programOutput) programOutput->ForgetOthersLine();
}

void StartPager(kelm::platform::Pager &pager) {
  if (pager.Start(kelm::platform::DefaultPagerCommand())) runningPager = &pager;
}

void Print(const std::string &text) {
  if (text.empty()) return;
  if (runningPager) {
    if (!runningPager->Write(text.data(), text.size())) throw PagerClosed();
    return;
  }
  const bool written = programOutput ? programOutput->Write(text.data(), text.size())
                                     : std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                                           std::fflush(stdout) == 0;
  if (!written) throw Failure(kExitIoError, "cannot write to standard output");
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
  if (rc != EDBERR_OK) throw log->LibraryFailure(WriteFailureCause(options, rc), rc);
  // Closing stops an asynchronous context's writer, which stores the queued
  // event first.
  log.reset();
  return 0;
}

int RunShow(const GlobalOptions &global, const ShowOptions &options) {
  Host host(global);
  std::optional<GrepPattern> pattern;
  if (!options.grep.empty()) pattern = CompiledGrep(options.grep);
  if (!options.fields.empty() && options.style.format == OutputFormat::kText)
    throw Failure(kExitUsage, "--fields: only for -o json and -o csv");
  auto log = host.OpenForReading();
  EventFilter filter = FilterOf(host.catalog(), options);
  // With --grep the count is of matching events: the walk takes the whole
  // selection, newest first, until it has them.
  std::optional<int64_t> keep;
  if (pattern && filter.count && *filter.count > 0) keep = std::exchange(filter.count, std::nullopt);
  const bool newestFirst = options.reverse || keep.has_value();
  EventStyle style = options.style;
  style.fields = options.fields;
  if (!options.follow && FewPages(filter) && *filter.count > 0) {
    ShowNewest(host, *log, options, style, filter);
    return 0;
  }
  const int64_t viewTime = Now();
  const View view = filter.count && *filter.count == 0 ? View{} : ViewOf(*log, filter, options.follow);
  const bool none = !view.last || (filter.count && *filter.count == 0);
  if (none && options.style.format == OutputFormat::kText && !options.follow) {
    Print("-- no events --\n");
    return 0;
  }
  BeginShow(options, style);
  if (!none) {
    ShownEvents shown(host, style, pattern, keep, options.reverse);
    WalkSelection(*log, shown, newestFirst, filter, view);
    shown.Finish();
  }
  if (!options.follow) return 0;
  ShownEvents followed(host, style, pattern, std::nullopt, false);
  Follower follower(*log, filter, [&](const std::vector<EventRecord> &events) {
    for (const EventRecord &event : events) followed.Add(event);
    followed.Finish();
  });
  const std::vector<EventRecord> newest = PageEvents(view.newest);
  // With -n 0 there is no view: the follower takes one of its own.
  if (filter.count && *filter.count == 0) {
    const View own = ViewOf(*log, filter, true);
    const auto seed = PageEvents(own.newest);
    follower.Seed(seed, seed.size() < Follower::kSeedEvents, own.greatestId, viewTime);
  } else {
    follower.Seed(newest, newest.size() < Follower::kSeedEvents, view.greatestId, viewTime);
  }
  follower.Run();
}

// The rows go out as they come, so that a statement that fails keeps the
// rows of the ones before it, and memory stays bounded.
int RunQuery(const GlobalOptions &global, const QueryOptions &options) {
  Host host(global);
  auto log = host.OpenForReading();
  std::string text;
  const int32_t rc = log->Stream(kelm::Utf8ToUtf16(options.sql), [&](const Row &row) {
    text += FormatRow(options.format, row);
    if (text.size() >= kOutputChunk) {
      Print(text);
      text.clear();
    }
    return true;
  });
  Print(text);
  if (rc != EDBERR_OK) throw log->LibraryFailure("the query failed", rc);
  return 0;
}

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

// Each list is one call of "remove events:" (one transaction and one
// compaction under the lock); the ids come from the oldest on, in pages.
constexpr size_t kRemoveList = 2000;

int RunRemoveBefore(const GlobalOptions &global, const std::string &when) {
  const int64_t before = *ParseWhen(when, Now());
  Host host(global);
  auto log = host.OpenForMaintenance();
  const std::u16string select = U16("select EventsId from Events where Date < " + std::to_string(before) +
                                    " order by EventsId limit " + std::to_string(kRemoveList) + ";");
  int64_t removed = 0;
  for (;;) {
    std::vector<int64_t> ids;
    for (const Row &row : log->Query(select)) ids.push_back(AsNumber(row[0]));
    if (ids.empty()) break;
    std::vector<Row> none;
    const int32_t rc = log->TryQuery(U16("remove events:" + IdList(ids, ";", true)), none);
    if (rc != EDBERR_OK) throw log->LibraryFailure("cannot remove the events", rc);
    const size_t left = ExistingIds(*log, ids).size();
    removed += static_cast<int64_t>(ids.size() - left);
    // Ids that stay although the library reported success would come back
    // in the next page for ever.
    if (left == ids.size()) throw Failure(kExitSoftware, "the library removed none of the events it was given");
    if (ids.size() < kRemoveList) break;
  }
  Print("removed " + std::to_string(removed) + " event(s) dated before " + LocalTimeText(before) + "\n");
  return 0;
}

// The engine's integrity check, the schema's version and the indexes; a
// damaged file ends with kExitDataError.
int RunVerify(const GlobalOptions &global) {
  Host host(global);
  auto log = host.OpenForChecking();
  std::string path;
  for (const Row &row : log->Query(u"pragma database_list;"))
    if (row.size() >= 3 && AsText(row[1]) == "main") path = AsText(row[2]);
  const std::string version = EventDatabaseVersion(*log, kelm::Utf8ToUtf16(path));
  std::vector<std::string> problems;
  const int32_t rc = log->Stream(u"pragma integrity_check(20);", [&](const Row &row) {
    if (!row.empty() && AsText(row[0]) != "ok") problems.push_back(AsText(row[0]));
    return true;
  });
  if (rc != EDBERR_OK) problems.push_back(log->LibraryFailure("the engine cannot check the file", rc).what());
  std::string indexes;
  for (const Row &row : log->Query(u"select name, tbl_name from sqlite_master where type = 'index' and sql is not null "
                                   u"order by tbl_name, name;"))
    indexes += (indexes.empty() ? "" : ", ") + AsText(row[0]) + " on " + AsText(row[1]);
  std::string text = "database     " + path + "\nversion      " + version +
                     (version == kCurrentVersion ? " (the library's own)" : " (the library upgrades it at its next open)") +
                     "\nindexes      " + (indexes.empty() ? "none" : indexes) + "\nintegrity    " +
                     (problems.empty() ? "ok" : std::to_string(problems.size()) + " problem(s)") + "\n";
  for (const std::string &problem : problems) text += "  " + problem + "\n";
  Print(text);
  return problems.empty() ? 0 : kExitDataError;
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
  const auto date = [](const std::optional<std::u16string> &v) { return v ? LocalTimeText(AsNumber(v)) : "-"; };

  std::string text = "database     " + path + "\n";
  text += "file size    " + std::to_string(pages * pageSize) + " bytes (" + std::to_string(pages) + " pages of " +
          std::to_string(pageSize) + ")\n";
  const Row total = totals.empty() ? Row(3) : totals[0];
  text += "events       " + std::to_string(AsNumber(total[0])) + ", with " + std::to_string(params) + " parameters\n";
  text += "oldest       " + date(total[1]) + "\nnewest       " + date(total[2]) + "\n";
  text += "limit        " + RetentionText(ReadRetentionLimit(host.IniPath())) + "\n";
  if (global.ini.empty()) text += "             (the library's own INI file, unless the registry names another data folder)\n";

  text += "\nevents per source\n  SOURCE  EVENTS  OLDEST               NEWEST\n";
  for (const Row &row : log->Query(u"select SourceId, count(*), min(Date), max(Date) from Events "
                                   u"group by SourceId order by SourceId;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s  ", AsText(row[0]).c_str(), AsText(row[1]).c_str());
    text += line + Padded(date(row[2]), 19) + "  " + date(row[3]) + "\n";
  }
  text += "\nevents per type\n    TYPE  EVENTS\n";
  for (const Row &row : log->Query(u"select Type, count(*) from Events group by Type order by Type;")) {
    char line[64];
    std::snprintf(line, sizeof line, "  %6s  %6s\n", AsText(row[0]).c_str(), AsText(row[1]).c_str());
    text += line;
  }
  Print(text);
  return 0;
}

}  // namespace kelmlog
