#include "db/chain.h"

#include <string>

#include "chain/record.h"
#include "chain/seal_key.h"
#include "platform/clock.h"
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
      !Query(db, "select EventId from EventChain where Kind = 2 order by Seq desc limit 1;", ReadFirstText, &event) ||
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
  }
  if (!Query(db, "select count(*) from EventChain where Seq > " + std::to_string(h.sealSeq) + ";", ReadFirstText,
             &since))
    return false;
  h.recordsSinceSeal = NumberOf(since.text);
  h.utf8File = encoding.text == u"UTF-8";
  h.known = true;
  h.checkedInTransaction = true;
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

// Appends the next record; without the system's hash it is stored unlinked
// and the chain goes on from the link before it.
bool Append(EvtDatabase *db, RecordKind kind, int64_t eventId, const std::string &detail,
            const std::string &content, const std::string &mac) {
  ChainHead &h = db->chain;
  const int64_t seq = h.seq + 1;
  chain::Digest link;
  const bool linked = chain::NextLink(h.link, kind, content, link);
  const std::string sql = "insert into EventChain (Seq, Kind, EventId, Detail, Link, Mac) values (" +
                          std::to_string(seq) + ", " + std::to_string(static_cast<int32_t>(kind)) + ", " +
                          (kind == RecordKind::kEvent ? std::to_string(eventId) : std::string("NULL")) + ", " +
                          Quoted(detail) + ", " + (linked ? Quoted(chain::Hex(link)) : std::string("NULL")) +
                          ", " + (mac.empty() ? std::string("NULL") : Quoted(mac)) + ");";
  if (!Query(db, sql, nullptr, nullptr)) {
    h.known = false;
    return false;
  }
  h.seq = seq;
  h.linked = linked;
  if (linked) h.link = link;
  if (kind == RecordKind::kEvent) h.lastEventId = eventId;
  ++h.recordsSinceSeal;
  return true;
}

bool AppendDetail(EvtDatabase *db, RecordKind kind, const std::string &detail, const std::string &mac = {}) {
  return Append(db, kind, 0, detail, chain::DetailContent(db->chain.seq + 1, detail), mac);
}

// The events below `eventId` that the chain did not see: those before it
// began, or those of a writer without it since its last event.
bool RecordUnchained(EvtDatabase *db, int32_t eventId) {
  const ChainHead &h = db->chain;
  const bool first = h.seq == 0;
  if (!first && eventId <= h.lastEventId + 1) return true;
  TwoTexts range;
  if (!Query(db,
             "select min(EventsId), max(EventsId) from Events where EventsId > " +
                 std::to_string(first ? INT64_MIN + 1 : h.lastEventId) + " and EventsId < " +
                 std::to_string(eventId) + ";",
             ReadTwoTexts, &range))
    return false;
  const bool some = range.found && !range.first.empty();
  if (!first && !some) return true;
  std::string detail = first ? "reason=first;" : "reason=unchained;";
  if (some) detail += "from=" + Utf16ToUtf8(range.first) + ";to=" + Utf16ToUtf8(range.second) + ";";
  return AppendDetail(db, RecordKind::kStart, detail);
}

// A value as the engine gives it back: lone surrogates became U+FFFD on
// the way to UTF-8, and a file in UTF-16 reads U+FFFE and U+FFFF as U+FFFD.
std::string StoredText(std::u16string value, bool utf8File) {
  if (!utf8File)
    for (WChar &c : value)
      if (c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
  return Utf16ToUtf8(value);
}

// The parameters as storage splits and stores them.
void AddParams(StoredEvent &event, const WChar *paramList, bool utf8File) {
  if (!paramList) return;
  int64_t sortNumber = 0;
  const WChar *from = paramList;
  for (const WChar *bar = WFindChar(from, u'|'); bar; bar = WFindChar(from, u'|')) {
    std::u16string value(from, static_cast<size_t>(bar - from));
    for (WChar &c : value)
      if (c == u'\'') c = u'"';
    event.params.push_back({StoredValue::Integer(sortNumber), StoredValue::Text(StoredText(value, utf8File))});
    from = bar + 1;
    ++sortNumber;
  }
}

// The seal of the head with the key of the key file, whose next key is
// written before the seal's record (and so before the commit): a seal that
// is not committed leaves a gap in the numbers, never a key used twice.
bool Seal(EvtDatabase *db, int64_t now) {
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
  return true;
}

bool KeyFileExists(const EvtDatabase *db) {
  return platform::FileExists(chain::SealKeyPath(db->path).c_str());
}

}  // namespace

Outcome LinkStoredEvent(EvtDatabase *db, int32_t eventId, int32_t source, int32_t eventType, int32_t action,
                        int32_t messageId, int64_t eventDate, const WChar *paramList) {
  if (!RefreshHead(db) || !RecordUnchained(db, eventId)) return Outcome::kEventFailed;
  StoredEvent event{StoredValue::Integer(eventId),   StoredValue::Integer(eventDate),
                    StoredValue::Integer(source),    StoredValue::Integer(eventType),
                    StoredValue::Integer(action),    StoredValue::Integer(messageId),
                    {}};
  AddParams(event, paramList, db->chain.utf8File);
  const std::string content = chain::EventContent(db->chain.seq + 1, event);
  if (!Append(db, RecordKind::kEvent, eventId, "date=" + std::to_string(eventDate) + ";", content, {}))
    return Outcome::kEventFailed;
  return Outcome::kOk;
}

bool SelectEventIds(EvtDatabase *db, const WChar *which, std::vector<int64_t> &ids) {
  ids.clear();
  auto keep = [](int32_t columns, WChar **values, void *data) -> int32_t {
    int64_t id = 0;
    if (columns > 0 && Number(values[0], &id)) static_cast<std::vector<int64_t> *>(data)->push_back(id);
    return 0;
  };
  return Query(db, "select EventsId from Events where " + Utf16ToUtf8(which) + " order by EventsId;", keep, &ids);
}

bool RecordRemoval(EvtDatabase *db, const char *rule, const std::vector<int64_t> &ids) {
  if (ids.empty()) return true;
  if (!RefreshHead(db)) return false;
  const std::string detail = std::string("rule=") + rule + ";when=" + std::to_string(platform::CurrentTimeSeconds()) +
                             ";ids=" + chain::RangesText(chain::RangesOf(ids)) + ";";
  return AppendDetail(db, RecordKind::kRemoval, detail);
}

void SealIfDue(EvtDatabase *db) {
  if (!RefreshHead(db)) return;
  const ChainHead &h = db->chain;
  if (h.recordsSinceSeal == 0) return;
  const int64_t now = platform::CurrentTimeSeconds();
  const bool due = h.recordsSinceSeal >= kSealEveryRecords || h.sealSeq == 0 || now - h.sealTime >= kSealEverySeconds;
  if (due && KeyFileExists(db)) static_cast<void>(Seal(db, now));
}

bool SealNow(EvtDatabase *db) {
  if (!RefreshHead(db) || db->chain.recordsSinceSeal == 0 || !KeyFileExists(db)) return false;
  return Seal(db, platform::CurrentTimeSeconds());
}

}  // namespace kelm
