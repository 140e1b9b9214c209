#include "db/chain.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "chain/record.h"
#include "chain/seal_key.h"
#include "db/prepared_insert.h"
#include "platform/clock.h"
#include "platform/fail_points.h"
#include "platform/files.h"

namespace kelm {
namespace {

using chain::RecordKind;
using chain::StoredEvent;
using chain::StoredValue;

struct LastRecord {
  bool found = false;
  int64_t seq = 0;
  bool linked = false;
  std::u16string link;
};

bool Number(const WChar *v, int64_t *out) { return v && ParsePlainInteger64(std::u16string_view(v, WLength(v)), out); }

int32_t ReadLastRecord(int32_t columns, WChar **values, void *data) {
  auto &r = *static_cast<LastRecord *>(data);
  if (columns < 2) return 0;
  r.found = Number(values[0], &r.seq);
  r.linked = values[1] != nullptr;
  r.link = values[1] ? std::u16string(values[1]) : std::u16string();
  return 0;
}

// The first column of the last row as text (NULL: empty) and whether a row came.
struct FirstText {
  bool found = false;
  std::u16string text;
};

int32_t ReadFirstText(int32_t columns, WChar **values, void *data) {
  auto &r = *static_cast<FirstText *>(data);
  if (columns < 1) return 0;
  r.found = true;
  r.text = values[0] ? std::u16string(values[0]) : std::u16string();
  return 0;
}

// The first two columns of the last row as text.
struct TwoTexts {
  bool found = false;
  std::u16string first, second;
};

int32_t ReadTwoTexts(int32_t columns, WChar **values, void *data) {
  auto &r = *static_cast<TwoTexts *>(data);
  if (columns < 2) return 0;
  r.found = true;
  r.first = values[0] ? std::u16string(values[0]) : std::u16string();
  r.second = values[1] ? std::u16string(values[1]) : std::u16string();
  return 0;
}

bool Query(EvtDatabase *db, const std::string &sql, DbRowCallback callback, void *data) {
  return ExecuteStatement(db, Utf8ToUtf16(sql).c_str(), callback, data);
}

int64_t NumberOf(const std::u16string &text) {
  int64_t v = 0;
  return ParsePlainInteger64(text, &v) ? v : 0;
}

// Everything the head needs, read again from the table.
bool ReloadHead(EvtDatabase *db, const LastRecord &last) {
  ChainHead h{};
  h.seq = last.found ? last.seq : 0;
  h.link = chain::FirstPrevious();
  TwoTexts linked, seal;
  FirstText event, encoding, since;
  if (!Query(db, "select Seq, Link from EventChain where Link is not null order by Seq desc limit 1;", ReadTwoTexts,
             &linked) ||
      !Query(db, "select LastId from EventChain where Kind = 2 order by Seq desc limit 1;", ReadFirstText, &event) ||
      !Query(db, "select Seq, Detail from EventChain where Kind = 4 order by Seq desc limit 1;", ReadTwoTexts,
             &seal) ||
      !Query(db, "pragma encoding;", ReadFirstText, &encoding))
    return false;
  if (linked.found && !chain::FromHex(linked.second, h.link.data(), h.link.size())) h.link = chain::FirstPrevious();
  h.linked = last.linked;
  h.lastEventId = event.found ? NumberOf(event.text) : 0;
  if (seal.found) {
    h.sealSeq = NumberOf(seal.first);
    chain::DetailNumber(Utf16ToUtf8(seal.second), "time", &h.sealTime);
    FirstText sealed;
    if (!Query(db,
               "select LastId from EventChain where Kind = 2 and Seq < " + std::to_string(h.sealSeq) +
                   " order by Seq desc limit 1;",
               ReadFirstText, &sealed))
      return false;
    h.sealLastEventId = sealed.found ? NumberOf(sealed.text) : 0;
  }
  if (!Query(db, "select count(*) from EventChain where Seq > " + std::to_string(h.sealSeq) + ";", ReadFirstText,
             &since))
    return false;
  h.recordsSinceSeal = NumberOf(since.text);
  h.utf8File = encoding.text == u"UTF-8";
  h.known = true;
  h.checkedInTransaction = true;
  // What belongs to this object, not to the file, stays.
  h.off = db->chain.off;
  h.run = db->chain.run;
  h.removalsSincePruneCheck = db->chain.removalsSincePruneCheck;
  db->chain = h;
  return true;
}

// The head, compared with the table's last record once per transaction;
// the table is made when it is missing (a file of an older library that
// this object did not open, or one whose chain was dropped).
bool RefreshHead(EvtDatabase *db) {
  ChainHead &h = db->chain;
  if (h.known && h.checkedInTransaction) return true;
  constexpr WChar kLast[] = u"select Seq, Link from EventChain order by Seq desc limit 1;";
  LastRecord last;
  if (!ExecuteStatement(db, kLast, ReadLastRecord, &last)) {
    if (!ExecuteStatement(db, kCreateChainTable, nullptr, nullptr)) return false;
    last = LastRecord{};
  }
  if (h.known && last.found == (h.seq > 0) && last.seq == h.seq && last.linked == h.linked &&
      (!last.linked || last.link == Utf8ToUtf16(chain::Hex(h.link)))) {
    h.checkedInTransaction = true;
    return true;
  }
  return ReloadHead(db, last);
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }
std::string QuotedOrNull(bool present, const std::string &text) { return present ? Quoted(text) : "NULL"; }

// The head after a record was stored.
void Appended(ChainHead &h, int64_t seq, RecordKind kind, int64_t lastEventId, bool linked, const chain::Digest &link) {
  h.seq = seq;
  h.linked = linked;
  if (linked) h.link = link;
  if (kind == RecordKind::kEvents) h.lastEventId = lastEventId;
  ++h.recordsSinceSeal;
}

// Stores the next record; without the system's hash it is stored unlinked
// and the chain goes on from the link before it. A run of events goes by
// its prepared statement where the writer's batch holds one.
bool Append(EvtDatabase *db, RecordKind kind, int64_t first, int64_t last, const std::string &detail,
            const std::string &digests, const std::string &content, const std::string &mac, bool linkable) {
  ChainHead &h = db->chain;
  const int64_t seq = h.seq + 1;
  chain::Digest link{};
  const bool linked = linkable && chain::NextLink(h.link, kind, content, link);
  const bool run = kind == RecordKind::kEvents;
  bool stored;
  if (run && linked && HasPreparedLink(db)) {
    stored = PreparedLink(db, seq, static_cast<int32_t>(kind), first, last, detail, digests, chain::Hex(link));
  } else {
    const std::string sql =
        "insert into EventChain (Seq, Kind, EventId, LastId, Detail, Digests, Link, Mac) values (" +
        std::to_string(seq) + ", " + std::to_string(static_cast<int32_t>(kind)) + ", " +
        (run ? std::to_string(first) + ", " + std::to_string(last) : std::string("NULL, NULL")) + ", " +
        Quoted(detail) + ", " + QuotedOrNull(run && linked, digests) + ", " +
        QuotedOrNull(linked, chain::Hex(link)) + ", " + QuotedOrNull(!mac.empty(), mac) + ");";
    stored = Query(db, sql, nullptr, nullptr);
  }
  if (!stored) {
    h.known = false;
    return false;
  }
  Appended(h, seq, kind, last, linked, link);
  return true;
}

bool AppendDetail(EvtDatabase *db, RecordKind kind, const std::string &detail, const std::string &mac = {}) {
  if (!FlushEventRun(db)) return false;
  return Append(db, kind, 0, 0, detail, {}, chain::DetailContent(db->chain.seq + 1, detail), mac, true);
}

// The events below `eventId` that the chain did not see: those before it
// began, or those of a writer without it since its last event.
bool RecordUnchained(EvtDatabase *db, int32_t eventId) {
  const ChainHead &h = db->chain;
  const bool first = h.seq == 0 && !(h.run && h.run->open);
  const int64_t lastSeen = h.run && h.run->open ? h.run->last : h.lastEventId;
  if (!first && eventId <= lastSeen + 1) return true;
  TwoTexts range;
  if (!Query(db,
             "select min(EventsId), max(EventsId) from Events where EventsId > " +
                 std::to_string(first ? INT64_MIN + 1 : lastSeen) + " and EventsId < " +
                 std::to_string(eventId) + ";",
             ReadTwoTexts, &range))
    return false;
  const bool some = range.found && !range.first.empty();
  if (!first && !some) return true;
  std::string detail = first ? "reason=first;" : "reason=unchained;";
  if (some) detail += "from=" + Utf16ToUtf8(range.first) + ";to=" + Utf16ToUtf8(range.second) + ";";
  return AppendDetail(db, RecordKind::kStart, detail);
}

// A parameter's text as the engine gives it back, into `out`: lone
// surrogates became U+FFFD on the way to UTF-8, and a file in UTF-16 reads
// U+FFFE and U+FFFF (EF BF BE, EF BF BF) as U+FFFD (EF BF BD). The
// apostrophes became quotation marks in storage (ASCII bytes stand for
// themselves in UTF-8).
void StoredText(std::u16string_view value, bool utf8File, std::string &out) {
  out.resize(3 * value.size());
  out.resize(Utf16ToUtf8Into(value, out.data()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\'') out[i] = '"';
    if (!utf8File && out[i] == '\xEF' && i + 2 < out.size() && out[i + 1] == '\xBF' &&
        (out[i + 2] == '\xBE' || out[i + 2] == '\xBF'))
      out[i + 2] = '\xBD';
  }
}

// The event's parameters as storage splits and stores them, into the room
// of `event`.
void SetParams(chain::PendingRun &run, const WChar *paramList, bool utf8File) {
  std::vector<StoredEvent::Param> &params = run.event.params;
  size_t count = 0;
  const WChar *from = paramList;
  for (const WChar *bar = from ? WFindChar(from, u'|') : nullptr; bar; bar = WFindChar(from, u'|')) {
    if (params.size() <= count) params.push_back({StoredValue::Null(), StoredValue::Text({})});
    StoredEvent::Param &p = params[count];
    p.sortNumber = StoredValue::Integer(static_cast<int64_t>(count));
    p.value.type = StoredValue::Type::kText;
    StoredText(std::u16string_view(from, static_cast<size_t>(bar - from)), utf8File, p.value.text);
    from = bar + 1;
    ++count;
  }
  params.resize(count, {StoredValue::Null(), StoredValue::Null()});
}

// The oldest records of the chain, read to find where the chain must be
// kept from: the first run with an event still there, the first start
// record that names events still there, or the end of what was read.
struct PrefixScan {
  bool noEvents = false;
  int64_t lowestEvent = 0;
  int64_t firstSeq = 0;
  int64_t keepFrom = 0;  // 0 until found
  int64_t lastSeq = 0;
  int64_t lastSealSeq = 0;
  std::vector<std::pair<int64_t, std::string>> links;  // seq and link of each record read
  std::vector<std::pair<int64_t, int64_t>> seals;      // seq and number
  std::string anchor;

  // The link of the record before `seq`, into anchor.
  bool anchorOf(int64_t seq) {
    for (const auto &[s, link] : links)
      if (s == seq - 1) {
        anchor = link;
        return !link.empty();
      }
    return false;
  }
  int64_t sealBefore(int64_t seq) const {
    int64_t number = 0;
    for (const auto &[s, n] : seals)
      if (s < seq) number = n;
    return number;
  }
};

int32_t ScanPrefix(int32_t columns, WChar **values, void *data) {
  auto &s = *static_cast<PrefixScan *>(data);
  int64_t seq = 0, kind = 0, last = 0;
  if (columns < 5 || !Number(values[0], &seq)) return 0;
  Number(values[1], &kind);
  const std::string detail = values[3] ? Utf16ToUtf8(values[3]) : std::string();
  if (s.firstSeq == 0) s.firstSeq = seq;
  s.links.push_back({seq, values[4] ? Utf16ToUtf8(values[4]) : std::string()});
  s.lastSeq = seq;
  const auto k = static_cast<RecordKind>(kind);
  if (k == RecordKind::kSeal) {
    int64_t number = 0;
    chain::DetailNumber(detail, "number", &number);
    s.seals.push_back({seq, number});
    s.lastSealSeq = seq;
  }
  if (s.keepFrom != 0) return 0;
  int64_t to = 0;
  if (k == RecordKind::kEvents && Number(values[2], &last) && !s.noEvents && last >= s.lowestEvent) s.keepFrom = seq;
  if (k == RecordKind::kStart && chain::DetailNumber(detail, "to", &to) && !s.noEvents && to >= s.lowestEvent)
    s.keepFrom = seq;
  return 0;
}

// The seal of the head with the key of the key file, whose next key is
// written before the seal's record (and so before the commit): a seal that
// is not committed leaves a gap in the numbers, never a key used twice.
bool Seal(EvtDatabase *db, int64_t now) {
  if (!FlushEventRun(db)) return false;  // the transaction's events go under the seal
  const ChainHead &h = db->chain;
  if (!h.linked) return false;
  chain::SealKeyHolder current, next;
  if (!chain::ReadSealKey(db->path, current.key)) return false;
  chain::Digest mac;
  if (!chain::SealMac(current.key.key, h.link, current.key.number, now, mac) ||
      !chain::EvolveKey(current.key.key, next.key.key))
    return false;
  next.key.number = current.key.number + 1;
  next.key.id = current.key.id;
  if (!chain::WriteSealKey(db->path, next.key)) return false;
  const std::string detail = "number=" + std::to_string(current.key.number) + ";time=" + std::to_string(now) +
                             ";key=" + current.key.id + ";";
  if (!AppendDetail(db, RecordKind::kSeal, detail, chain::Hex(mac))) return false;
  ChainHead &head = db->chain;
  head.sealSeq = head.seq;
  head.sealTime = now;
  head.recordsSinceSeal = 0;
  head.sealLastEventId = head.lastEventId;
  return true;
}

bool KeyFileExists(const EvtDatabase *db) {
  return platform::FileExists(chain::SealKeyPath(db->path).c_str());
}

}  // namespace

Outcome LinkStoredEvent(EvtDatabase *db, int32_t eventId, int32_t source, int32_t eventType, int32_t action,
                        int32_t messageId, int64_t eventDate, const WChar *paramList) {
  if (db->chain.off) return Outcome::kOk;
  if (!RefreshHead(db) || !RecordUnchained(db, eventId)) return Outcome::kEventFailed;
  if (!db->chain.run) {
    db->chain.run = platform::NewZeroed<chain::PendingRun>();
    if (!db->chain.run) return Outcome::kNoMemory;
  }
  chain::PendingRun &run = *db->chain.run;
  // A run holds consecutive ids only.
  if (run.open && eventId != run.last + 1 && !FlushEventRun(db)) return Outcome::kEventFailed;
  StoredEvent &event = run.event;
  event.id = StoredValue::Integer(eventId);
  event.date = StoredValue::Integer(eventDate);
  event.source = StoredValue::Integer(source);
  event.type = StoredValue::Integer(eventType);
  event.action = StoredValue::Integer(action);
  event.message = StoredValue::Integer(messageId);
  SetParams(run, paramList, db->chain.utf8File);
  chain::Digest digest;
  chain::EncodeEvent(event, run.content);
  if (!platform::Sha256(run.content.data(), run.content.size(), digest)) run.linked = false;
  if (!run.open) {
    run.open = true;
    run.first = eventId;
    run.dates = "dates=";
  } else {
    run.dates += ',';
  }
  run.last = eventId;
  run.digests.append(reinterpret_cast<const char *>(digest.data()), digest.size());
  chain::AppendHex(run.kept, digest.data(), chain::kKeptDigestBytes);
  // Dates a run's events by steps: mostly "0" or "1".
  const int64_t step = run.first == eventId ? eventDate : eventDate - run.lastDate;
  run.lastDate = eventDate;
  char date[24];
  run.dates.append(date, static_cast<size_t>(std::to_chars(date, date + sizeof date, step).ptr - date));
  return Outcome::kOk;
}

bool FlushEventRun(EvtDatabase *db) {
  chain::PendingRun *run = db->chain.run;
  if (db->chain.off || !run || !run->open) return true;
  const std::string detail = run->dates + ";";
  const int64_t seq = db->chain.seq + 1;
  const bool stored = Append(db, RecordKind::kEvents, run->first, run->last, detail, run->kept,
                             chain::RunContent(seq, run->first, run->last, detail, run->digests), {}, run->linked);
  run->Clear();
  return stored;
}

bool SelectEventIds(EvtDatabase *db, const WChar *which, std::vector<int64_t> &ids) {
  ids.clear();
  auto keep = [](int32_t columns, WChar **values, void *data) -> int32_t {
    int64_t id = 0;
    if (columns > 0 && Number(values[0], &id)) static_cast<std::vector<int64_t> *>(data)->push_back(id);
    return 0;
  };
  // Unordered, so that the engine walks the index the condition names (the
  // dates' for the age limit) instead of every event in id order; sorted here.
  if (!Query(db, "select EventsId from Events where " + Utf16ToUtf8(which) + ";", keep, &ids)) return false;
  std::sort(ids.begin(), ids.end());
  return true;
}

bool RecordRemoval(EvtDatabase *db, const char *rule, const std::vector<int64_t> &ids) {
  if (ids.empty() || db->chain.off) return true;
  if (!RefreshHead(db)) return false;
  const std::string detail = std::string("rule=") + rule + ";when=" + std::to_string(platform::CurrentTimeSeconds()) +
                             ";ids=" + chain::RangesText(chain::RangesOf(ids)) + ";";
  if (!AppendDetail(db, RecordKind::kRemoval, detail)) return false;
  db->chain.removalsSincePruneCheck += static_cast<int64_t>(ids.size());
  if (db->chain.removalsSincePruneCheck < kPruneCheckEvery) return true;
  db->chain.removalsSincePruneCheck = 0;
  return PruneChain(db);
}

bool PruneChain(EvtDatabase *db) {
  if (db->chain.off || !RefreshHead(db) || !FlushEventRun(db)) return false;
  int64_t lowest = 0;
  FirstText present;
  if (!Query(db, "select min(EventsId) from Events;", ReadFirstText, &present)) return false;
  if (!present.text.empty()) lowest = NumberOf(present.text);
  PrefixScan scan;
  scan.noEvents = present.text.empty();
  scan.lowestEvent = lowest;
  if (!Query(db, "select Seq, Kind, LastId, Detail, Link from EventChain order by Seq limit " +
                     std::to_string(kPruneScanRecords) + ";",
             ScanPrefix, &scan))
    return false;
  // Never past the last seal: what follows it stays checkable from it.
  int64_t before = scan.keepFrom != 0 ? scan.keepFrom : scan.lastSeq;
  if (scan.lastSealSeq > 0 && before > scan.lastSealSeq) before = scan.lastSealSeq;
  if (before <= scan.firstSeq || !scan.anchorOf(before)) return true;  // nothing to prune
  const std::string detail = "before=" + std::to_string(before) + ";anchor=" + scan.anchor + ";seal=" +
                             std::to_string(scan.sealBefore(before)) + ";";
  return AppendDetail(db, RecordKind::kPrune, detail) &&
         Query(db, "delete from EventChain where Seq < " + std::to_string(before) + ";", nullptr, nullptr);
}

void SealIfDue(EvtDatabase *db) {
  if (db->chain.off || !RefreshHead(db)) return;
  if (db->chain.run && db->chain.run->open) return;  // the run goes first: FlushEventRun
  const ChainHead &h = db->chain;
  if (h.recordsSinceSeal == 0) return;
  const int64_t now = platform::CurrentTimeSeconds();
  const bool due = h.recordsSinceSeal >= kSealEveryRecords || h.lastEventId - h.sealLastEventId >= kSealEveryEvents ||
                   h.sealSeq == 0 || now - h.sealTime >= kSealEverySeconds;
  if (due && KeyFileExists(db)) static_cast<void>(Seal(db, now));
}

bool SealNow(EvtDatabase *db) {
  if (!RefreshHead(db) || db->chain.recordsSinceSeal == 0 || !KeyFileExists(db)) return false;
  return Seal(db, platform::CurrentTimeSeconds());
}

}  // namespace kelm
