// The JSON answers of kelmlog serve, read with show's selection, paging and
// texts, and nothing that writes:
//   /api/events    a page of the selection, newest first, and where the
//                  next page starts;
//   /api/event/ID  one event with its parameters;
//   /api/timeline  the selection's events per interval and type, and per
//                  source, counted by the database;
//   /api/sources, /api/types  the names to filter by;
//   /api/live      server-sent events: each new event of the selection, as
//                  the follower finds them.
// One reader serves every connection: each answer takes it (and the text
// table) for itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kelmlog/events/event_selection.h"
#include "kelmlog/host/host.h"
#include "kelmlog/show/grep_pattern.h"
#include "kelmlog/serve/http_server.h"

namespace kelmlog {

class EventApi {
 public:
  // Events per answer of /api/events: at most, and when no limit is given.
  static constexpr int64_t kMostEvents = 500;
  static constexpr int64_t kDefaultEvents = 100;
  EventApi(Host &host, const RowReader &log) : host_(host), log_(log) {}

  // Each throws Failure: kExitUsage for a request that names nothing
  // there is (answered 400), anything else for a failed read.
  HttpResponse Events(const HttpRequest &request);
  HttpResponse Event(int64_t id);
  HttpResponse Timeline(const HttpRequest &request);
  HttpResponse Sources();
  HttpResponse Types();
  // Streams the new events of the selection after the id `after` (or after
  // the newest one there is) until the client goes or stop answers true.
  void Live(const HttpRequest &request, HttpConnection &connection, const std::function<bool()> &stop);

 private:
  std::string MatchingTimeline(const EventFilter &filter, const GrepPattern &pattern);

  Host &host_;
  const RowReader &log_;
  std::mutex mutex_;
};

}  // namespace kelmlog
