/*
 * Sums counts by date into buckets aligned to the step in UTC and writes them as JSON, with zeros
 * where nothing was counted. TimelineRangeOf picks the step first; TimelineJson then uses
 * BucketStart both to file the counts and to walk the range, so the two meet on the same keys.
 */
#include "kelmlog/serve/timeline.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "kelmlog/events/event_types.h"

namespace kelmlog {
namespace {

using Json = nlohmann::ordered_json;

// Which count of a bucket a type goes to.
std::string TypeCount(int32_t type) {
  const std::string_view name = TypeName(type);
  return name.empty() ? "other" : std::string(name);
}

}  // namespace

TimelineRange TimelineRangeOf(int64_t from, int64_t to) {
  TimelineRange range;
  range.from = from;
  range.to = std::max(from, to);
  const int64_t span = range.to - range.from + 1;
  // A span of 11,999 seconds stays in minutes, as 11,999 / 60 is 199; 12,000 gives 200 and goes to
  // hours.
  if (span / 60 >= kTimelineBuckets) {
    range.interval = "hour";
    range.step = 3600;
  }
  if (span / 3600 >= kTimelineBuckets) {
    range.interval = "day";
    range.step = 86400;
  }
  return range;
}

// The second modulo keeps the remainder from being negative: for date -1 and step 60 it is 59, so
// the bucket starts at -60, not 0.
int64_t BucketStart(int64_t date, int64_t step) { return date - ((date % step) + step) % step; }

std::string TimelineJson(const TimelineRange &range, const std::vector<TimelineCount> &counts,
                         MessageCatalog &catalog) {
  std::map<int64_t, std::map<std::string, int64_t>> buckets;
  std::map<int32_t, int64_t> sources;
  for (const TimelineCount &count : counts) {
    buckets[BucketStart(count.date, range.step)][TypeCount(count.type)] += count.n;
    sources[count.source] += count.n;
  }
  Json out{{"interval", range.interval}, {"from", range.from}, {"to", range.to}, {"buckets", Json::array()},
           {"sources", Json::array()}};
  // Starts at or before range.from: 90 with step 60 begins at 60.
  for (int64_t start = BucketStart(range.from, range.step); start <= range.to; start += range.step) {
    Json byType{{"information", 0}, {"warning", 0}, {"error", 0}, {"other", 0}};
    const auto found = buckets.find(start);
    if (found != buckets.end())
      for (const auto &[name, n] : found->second) byType[name] = n;
    out["buckets"].push_back(Json{{"start", start}, {"counts", byType}});
  }
  for (const auto &[source, n] : sources)
    out["sources"].push_back(
        Json{{"source", source}, {"name", kelm::Utf16ToUtf8(catalog.SourceName(source))}, {"count", n}});
  // With replace, malformed UTF-8 in a name becomes U+FFFD; the default handler would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelmlog
