#include "kelmlog/show/show_command.h"

#include <optional>
#include <utility>

#include "common/text.h"
#include "kelmlog/follow/follower.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "kelmlog/program/when.h"
#include "kelmlog/show/shown_events.h"

namespace kelmlog {
namespace {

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
  const std::string greatest = " and EventsId <= " + std::to_string(view.greatestId);
  if (!view.indexed && !FewPages(filter)) {
    StreamEvents(log, shown, JoinedSql(PageConditions(filter, view.first, view.last) + greatest, newestFirst), false);
    return;
  }
  // Each page starts at the key after the last event of the page before.
  std::optional<EventKey> from = view.first, to = view.last;
  for (;;) {
    const Streamed page = StreamEvents(
        log, shown, JoinedSql(PageConditions(filter, from, to) + greatest, newestFirst, kPageEvents), true);
    if (!page.more || page.events < kPageEvents) return;
    if (newestFirst)
      to = EventKey{page.last->date, page.last->id - 1};
    else
      from = EventKey{page.last->date, page.last->id + 1};
  }
}

// A count that one page holds, without --follow: the newest events of the
// selection in one call (one statement finds them), instead of a first look
// and then the page.
void ShowNewest(Host &host, const RowReader &log, const ShowOptions &options, const EventStyle &style,
                const EventFilter &filter, ShowStart &start) {
  ShownEvents shown(host, style, std::nullopt, std::nullopt, options.reverse, &start);
  bool more = true;
  const auto take = [&](const EventRecord &event) {
    if (more) more = shown.Add(event);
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
  shown.Finish();
}

}  // namespace

EventFilter FilterOf(MessageCatalog &catalog, const ShowOptions &options) {
  EventFilter filter;
  filter.count = options.count;
  // --follow alone starts with the newest few events, not the whole file.
  if (options.follow && !filter.count && options.since.empty() && options.until.empty())
    filter.count = kFollowFirstEvents;
  for (const auto &value : options.sources) {
    const auto named = SourcesNamed(catalog, value);
    filter.sources.insert(filter.sources.end(), named.begin(), named.end());
  }
  filter.types = options.types;
  if (!options.priority.empty()) {
    filter.priority = PriorityNamed(options.priority);
    if (!filter.priority) throw Failure(kExitUsage, "--priority: no priority \"" + options.priority + "\"");
  }
  filter.messages = options.messages;
  const int64_t now = Now();
  if (!options.since.empty()) filter.since = ParseWhen(options.since, now);
  if (!options.until.empty()) filter.until = ParseWhen(options.until, now);
  return filter;
}

int RunShow(const GlobalOptions &global, const ShowOptions &options) {
  Host host(global);
  std::optional<GrepPattern> pattern;
  if (!options.grep.empty()) pattern = CompiledGrep(options.grep, options.caseSensitive);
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
  ShowStart start(options.follow ? nullptr : options.pager, style);
  if (!options.follow && FewPages(filter) && *filter.count > 0) {
    ShowNewest(host, *log, options, style, filter, start);
    start.NoEvents();
    return 0;
  }
  const int64_t viewTime = Now();
  const View view = filter.count && *filter.count == 0 ? View{} : ViewOf(*log, filter, options.follow);
  const bool none = !view.last || (filter.count && *filter.count == 0);
  // What follows goes under the header, whether events come before or not.
  if (options.follow) start.Begin();
  if (!none) {
    ShownEvents shown(host, style, pattern, keep, options.reverse, &start);
    WalkSelection(*log, shown, newestFirst, filter, view);
    shown.Finish();
  }
  if (!options.follow) {
    start.NoEvents();
    return 0;
  }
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

}  // namespace kelmlog
