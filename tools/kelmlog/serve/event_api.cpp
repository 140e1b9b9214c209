/*
 * Answers the API requests of the web server with JSON: pages of events, one event, counts for a
 * timeline, the sources, the types and a live stream. A request's parameters become ShowOptions,
 * then an EventFilter and SQL; the rows read are put together into EventRecords, which ShownEvents
 * writes as objects. The methods share log_ and host_, so those that use them hold mutex_
 * meanwhile. Parameters are parsed before the lock is taken, and Live gives the lock up while it
 * sleeps or sends.
 */
#include "kelmlog/serve/event_api.h"

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "kelmlog/events/event_types.h"
#include "kelmlog/follow/follower.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/when.h"
#include "kelmlog/serve/api_filter.h"
#include "kelmlog/serve/timeline.h"
#include "kelmlog/show/shown_events.h"

namespace kelmlog {
namespace {

using Json = nlohmann::ordered_json;

// Events per statement when --grep's rule picks them by their texts.
constexpr size_t kGrepPage = 2000;
// How often a live stream looks for new events, and says it is there.
constexpr auto kLiveLook = std::chrono::milliseconds(250);
constexpr auto kLiveComment = std::chrono::seconds(15);

// Written without indentation, with non-ASCII letters kept as they are. Bytes that are not valid
// UTF-8 are replaced; the library's default would throw on them.
std::string Dump(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

HttpResponse JsonResponse(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// Every event object is show -o json's.
EventStyle JsonStyle() {
  EventStyle style;
  style.format = OutputFormat::kJson;
  return style;
}

std::optional<GrepPattern> PatternOf(const ShowOptions &options) {
  if (options.grep.empty()) return std::nullopt;
  return CompiledGrep(options.grep, options.caseSensitive);
}

// The event's json line without its line break.
std::string EventObject(ShownEvents &lines, const EventRecord &event) {
  // An empty result means that AppendLine added nothing for the event, and Events and Live skip it
  // then.
  std::string line;
  if (!lines.AppendLine(line, event)) return {};
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The key in show's order just before the event `id` (or, once it is gone,
// at the nearest one below it); none when no event has an id that low.
std::optional<EventKey> KeyBefore(const RowReader &log, int64_t id) {
  const auto rows = log.Query(kelm::Utf8ToUtf16("select Date, EventsId from Events where EventsId <= " +
                                                std::to_string(id) + " order by EventsId desc limit 1;"));
  if (rows.empty()) return std::nullopt;
  const EventKey found{AsNumber(rows[0][0]), AsNumber(rows[0][1])};
  // With id 50 present the key is its date with id 49, so 50 is not shown again. With 50 gone and
  // 48 the nearest below, the key is that of 48 itself, which is still to be shown.
  return found.id == id ? EventKey{found.date, id - 1} : found;
}

}  // namespace

HttpResponse EventApi::Events(const HttpRequest &request) {
  const ShowOptions options = SelectionOptions(request);
  const int64_t limit = NumberParam(request, "limit").value_or(kDefaultEvents);
  if (limit < 1 || limit > kMostEvents)
    throw Failure(kExitUsage, "limit: from 1 to " + std::to_string(kMostEvents) + " events");
  const std::optional<int64_t> before = NumberParam(request, "before");
  // Compiled before the lock is taken, so other requests do not wait for it.
  const std::optional<GrepPattern> pattern = PatternOf(options);

  std::lock_guard<std::mutex> lock(mutex_);
  const EventFilter filter = FilterOf(host_.catalog(), options);
  std::optional<EventKey> to;
  // No event at or below the id given means that nothing is left to page through, so the answer is
  // an empty last page.
  if (before && !(to = KeyBefore(log_, *before))) return JsonResponse("{\"events\":[],\"next\":null}");
  ShownEvents lines(host_, JsonStyle(), pattern, std::nullopt, true);
  // One event more than the limit tells whether there is a next page.
  const size_t page = pattern ? kGrepPage : static_cast<size_t>(limit) + 1;
  std::string body = "{\"events\":[";
  // lastId is the last event written into the body, and it becomes "next" when one more turns up.
  // With limit 2 and matches 9, 8 and 7, the body holds 9 and 8, and 7 sets next to 8; the client
  // then asks with before=8 and goes on at 7.
  int64_t count = 0, lastId = 0;
  std::optional<int64_t> next;
  for (;;) {
    size_t events = 0;
    std::optional<EventKey> last;
    const auto take = [&](const EventRecord &event) {
      // Events are counted and remembered even when the pattern rejects them: the count tells
      // whether the statement was full, and the last key is where the next one starts.
      ++events;
      last = EventKey{event.date, event.id};
      if (next) return;
      const std::string object = EventObject(lines, event);
      if (object.empty()) return;
      if (count == limit) {
        next = lastId;
        return;
      }
      body += (count++ ? "," : "") + object;
      lastId = event.id;
    };
    // A page is read to its end: a statement stopped half-way ends as a
    // failure.
    EventAssembler assembler;
    const int32_t rc = log_.StreamValues(JoinedSql(PageConditions(filter, std::nullopt, to), true, page),
                                         [&](const RowValues &row) {
                                           // Add hands an event back once it is complete, so when
                                           // the rows end the last one is still held; Finish below
                                           // gives it out.
                                           if (const EventRecord *event = assembler.Add(row)) take(*event);
                                           return true;
                                         });
    if (rc != EDBERR_OK) throw log_.LibraryFailure("cannot read the events", rc);
    if (const EventRecord *event = assembler.Finish()) take(*event);
    // Fewer events than the statement asked for means that the selection is used up. The page size
    // is at least 2, so after a full page `last` is set and can be read below.
    if (next || events < page) break;
    to = EventKey{last->date, last->id - 1};
  }
  return JsonResponse(body + "],\"next\":" + (next ? std::to_string(*next) : "null") + "}");
}

HttpResponse EventApi::Event(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto events = PageEvents(log_.Query(PageSql("EventsId = " + std::to_string(id), "EventsId", 1, true)));
  if (events.empty()) return ErrorResponse(404, "no event has the id " + std::to_string(id));
  const EventRecord &event = events.front();
  ShownEvents lines(host_, JsonStyle(), std::nullopt, std::nullopt, true);
  std::string object = EventObject(lines, event);
  // The inserts are numbered from 1, while event.params counts from 0.
  Json parameters = Json::array();
  for (size_t i = 0; i < event.params.size(); ++i)
    parameters.push_back(Json{{"insert", i + 1}, {"value", kelm::Utf16ToUtf8(event.params[i])}});
  object.pop_back();  // its closing brace
  return JsonResponse(object + ",\"parameters\":" + Dump(parameters) + ",\"report\":null}");
}

HttpResponse EventApi::Timeline(const HttpRequest &request) {
  const ShowOptions options = SelectionOptions(request);
  const std::optional<GrepPattern> pattern = PatternOf(options);
  std::lock_guard<std::mutex> lock(mutex_);
  const EventFilter filter = FilterOf(host_.catalog(), options);
  if (pattern) return JsonResponse(MatchingTimeline(filter, *pattern));
  const std::string where = " from Events where " + FilterConditions(filter);
  const auto dates = log_.Query(kelm::Utf8ToUtf16("select min(Date), max(Date)" + where + ";"));
  // min and max over no rows still give one row, with nulls in it, so the cell has to be tested as
  // well as the row count.
  const bool none = dates.empty() || !dates[0][0];
  const int64_t now = Now();
  // A bound given in the request wins over the dates found; an empty selection falls back to the
  // present time.
  const TimelineRange range =
      TimelineRangeOf(filter.since.value_or(none ? now : AsNumber(dates[0][0])),
                      filter.until.value_or(none ? now : AsNumber(dates[0][1])));
  // One pass over the selection: counts by bucket, type and source.
  const std::string s = std::to_string(range.step);
  std::vector<TimelineCount> counts;
  // SQL's % keeps the sign of the date, so the step is added and the remainder taken again to
  // round down before 1970 too. With step 60, date 125 goes to 120, and date -5 has remainder 55
  // and goes to -60.
  for (const Row &row : log_.Query(kelm::Utf8ToUtf16("select Date - ((Date % " + s + ") + " + s + ") % " + s +
                                                     ", Type, SourceId, count(*)" + where + " group by 1, 2, 3;")))
    counts.push_back(TimelineCount{AsNumber(row[0]), static_cast<int32_t>(AsNumber(row[1])),
                                   static_cast<int32_t>(AsNumber(row[2])), AsNumber(row[3])});
  return JsonResponse(TimelineJson(range, counts, host_.catalog()));
}

// With a text search only the rebuilt texts tell which events count: the
// selection is read once, and its matches counted per minute (every
// interval is made of whole minutes) until the range is known.
std::string EventApi::MatchingTimeline(const EventFilter &filter, const GrepPattern &pattern) {
  ShownEvents lines(host_, JsonStyle(), pattern, std::nullopt, true);
  std::map<std::tuple<int64_t, int32_t, int32_t>, int64_t> perMinute;
  std::optional<int64_t> first, last;
  EventAssembler assembler;
  const auto take = [&](const EventRecord &event) {
    if (!lines.Matches(event)) return;
    ++perMinute[{BucketStart(event.date, 60), event.type, event.source}];
    // The first match stands for both ends until others widen the range; the exact dates are kept
    // here, not the starts of their minutes.
    first = std::min(first.value_or(event.date), event.date);
    last = std::max(last.value_or(event.date), event.date);
  };
  const int32_t rc = log_.StreamValues(JoinedSql(FilterConditions(filter), false), [&](const RowValues &row) {
    if (const EventRecord *event = assembler.Add(row)) take(*event);
    return true;
  });
  if (rc != EDBERR_OK) throw log_.LibraryFailure("cannot read the events", rc);
  if (const EventRecord *event = assembler.Finish()) take(*event);
  const int64_t now = Now();
  const TimelineRange range =
      TimelineRangeOf(filter.since.value_or(first.value_or(now)), filter.until.value_or(last.value_or(now)));
  // These counts carry the starts of minutes, whereas Timeline passes starts of the range's own
  // step; TimelineJson has to cope with both.
  std::vector<TimelineCount> counts;
  for (const auto &[key, n] : perMinute)
    counts.push_back(TimelineCount{std::get<0>(key), std::get<1>(key), std::get<2>(key), n});
  return TimelineJson(range, counts, host_.catalog());
}

HttpResponse EventApi::Sources() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The numbers come from the catalog and from the database's own table; the set drops those found
  // in both and puts them in ascending order.
  std::set<int32_t> numbers;
  for (const auto &[source, name] : host_.catalog().SourceNames()) numbers.insert(source);
  for (const Row &row : log_.Query(u"select Source from Sources;"))
    numbers.insert(static_cast<int32_t>(AsNumber(row[0])));
  Json out = Json::array();
  for (const int32_t source : numbers)
    out.push_back(Json{{"source", source}, {"name", kelm::Utf16ToUtf8(host_.catalog().SourceName(source))}});
  return JsonResponse(Dump(out));
}

HttpResponse EventApi::Types() {
  Json out = Json::array();
  // Numbers without a name are left out. No lock is needed, as neither the log nor the catalog is
  // read.
  for (int32_t type = 0; type <= 16; ++type)
    if (!TypeName(type).empty()) out.push_back(std::string(TypeName(type)));
  return JsonResponse(Dump(out));
}

void EventApi::Live(const HttpRequest &request, HttpConnection &connection, const std::function<bool()> &stop) {
  const ShowOptions options = SelectionOptions(request);
  std::optional<int64_t> after = NumberParam(request, "after");
  // A browser that reconnects says where it was.
  if (!after) after = DecimalNumber(request.Header("last-event-id"));
  const std::optional<GrepPattern> pattern = PatternOf(options);
  // The follower's callback holds references to pending and lines, so both are declared before it
  // and are destroyed after it.
  std::string pending;
  std::unique_ptr<ShownEvents> lines;
  std::unique_ptr<Follower> follower;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines = std::make_unique<ShownEvents>(host_, JsonStyle(), pattern, std::nullopt, false);
    follower = std::make_unique<Follower>(log_, FilterOf(host_.catalog(), options),
                                          [&](const std::vector<EventRecord> &events) {
                                            for (const EventRecord &event : events) {
                                              const std::string object = EventObject(*lines, event);
                                              if (object.empty()) continue;
                                              // The id line is what a browser sends back as
                                              // Last-Event-ID when it reconnects. The empty line
                                              // ends the message, and the object has to stay on
                                              // one line to fit a single data field.
                                              pending += "event: event\nid: " + std::to_string(event.id) +
                                                         "\ndata: " + object + "\n\n";
                                            }
                                          });
    const int64_t viewTime = Now();
    // Without an id from the client, the stream starts at the greatest one stored now; an empty
    // table gives 0.
    const int64_t greatest =
        after ? *after : FirstNumber(log_.Query(u"select coalesce(max(EventsId), 0) from Events;"));
    const auto newest = PageEvents(log_.Query(
        PageSql("EventsId <= " + std::to_string(greatest), "EventsId desc", Follower::kSeedEvents, true)));
    // Fewer events than kSeedEvents means that all those up to the greatest id were read, and the
    // follower is told so.
    follower->Seed(newest, newest.size() < Follower::kSeedEvents, greatest, viewTime);
  }
  HttpResponse head;
  head.contentType = "text/event-stream; charset=utf-8";
  // A line that begins with a colon is a comment in an event stream, which browsers ignore.
  if (!connection.BeginStream(head) || !connection.Send(": kelmlog live\n\n")) return;
  auto lastSent = std::chrono::steady_clock::now();
  while (!stop() && !connection.PeerGone()) {
    // The wait and the sending below are done without the lock, so a slow client does not hold up
    // other requests.
    std::this_thread::sleep_for(kLiveLook);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        follower->Round();
      } catch (const Failure &) {
        // The follower goes on where it stood at the next look.
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // Nothing is sent until there are events or 15 seconds have passed since the last message. A
    // failed send ends the stream, so the comment also helps to notice a client that has gone.
    if (pending.empty() && now - lastSent < kLiveComment) continue;
    if (!connection.Send(pending.empty() ? std::string(": still here\n\n") : pending)) return;
    pending.clear();
    lastSent = now;
  }
}

}  // namespace kelmlog
