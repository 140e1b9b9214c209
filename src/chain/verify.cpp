#include "chain/verify.h"

#include <algorithm>
#include <string_view>

#include "chain/record.h"

namespace kelm::chain {
namespace {

// The chain in its order, each record once (side 0), followed by its run's
// events with their parameters, a row each (side 1): two walks in order that
// the engine merges, so that it sorts nothing and a record's long columns
// come once, not with every parameter. The parameters of an event come in
// the order of their index (its rows as stored) and are sorted by their
// numbers here.
constexpr WChar kWalk[] =
    u"select c.Seq, 0, NULL, c.Kind, c.EventId, c.LastId, c.Detail, c.Digests, c.Link, c.Mac, "
    u"NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL from EventChain c "
    u"union all "
    u"select c.Seq, 1, e.EventsId, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    u"e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg, p.SortNumber, p.Value from EventChain c "
    u"join Events e on c.Kind = 2 and e.EventsId between c.EventId and c.LastId "
    u"left join Types t on t.TypeId = e.TypeId "
    u"left join Params p on p.EventId = e.EventsId order by 1, 2, 3;";
constexpr WChar kEventIds[] = u"select EventsId, Date from Events order by EventsId;";
constexpr WChar kHasChain[] =
    u"select count(*) from sqlite_master where type = 'table' and name = 'EventChain';";
constexpr WChar kLastPrune[] = u"select Detail from EventChain where Kind = 5 order by Seq desc limit 1;";

enum Column {
  kSeq, kSide, kKey, kKind, kFirst, kLast, kDetail, kDigests, kLink, kMac,
  kId, kDate, kSource, kType, kAction, kMsg, kSort, kValue
};
constexpr int32_t kColumns = 18;
// Runs longer than this are not taken as the library's.
constexpr int64_t kLongestRun = int64_t{1} << 26;

std::string Utf8(const WChar *v) { return v ? Utf16ToUtf8(std::u16string_view(v, WLength(v))) : std::string(); }

bool Number(const WChar *v, int64_t *out) { return v && ParsePlainInteger64(std::u16string_view(v, WLength(v)), out); }

// One event of the chain, as far as the classification at the end needs it.
struct EventRecord {
  int64_t seq;
  int64_t id;
};

// An event that did not check out, classified at the end.
struct Doubt {
  int64_t seq;
  int64_t id;
  bool present;  // the event row exists (its content differs)
  bool hasDate;
  int64_t date;
};

struct Removal {
  int64_t seq;
  std::string rule;
  std::vector<IdRange> ids;
};

// "dates=d1,s2,s3,...;" (the first date, then each one's step from the one
// before) into dates; empty when it does not hold `count`.
std::vector<int64_t> RunDates(const std::string &detail, int64_t count) {
  std::vector<int64_t> dates;
  const std::string list = DetailField(detail, "dates");
  size_t at = 0;
  while (at <= list.size() && static_cast<int64_t>(dates.size()) < count) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    int64_t d = 0;
    if (!ParsePlainInteger64(std::u16string(list.begin() + static_cast<std::ptrdiff_t>(at),
                                            list.begin() + static_cast<std::ptrdiff_t>(end)),
                             &d))
      return {};
    dates.push_back(dates.empty() ? d : dates.back() + d);
    at = end + 1;
  }
  if (static_cast<int64_t>(dates.size()) != count) dates.clear();
  return dates;
}

class Walker {
 public:
  Walker(const VerifyOptions &options, VerifyReport &report) : options_(options), report_(report) {}
  ~Walker() { platform::EraseSecret(key_.data(), key_.size()); }
  Walker(const Walker &) = delete;
  Walker &operator=(const Walker &) = delete;

  void Start(const std::string &lastPrune) {
    if (lastPrune.empty()) return;
    int64_t before = 0;
    Digest anchor{};
    if (DetailNumber(lastPrune, "before", &before) &&
        FromHex(DetailField(lastPrune, "anchor"), anchor.data(), anchor.size())) {
      pruneBefore_ = before;
      pruneAnchor_ = anchor;
      int64_t seal = 0;
      if (DetailNumber(lastPrune, "seal", &seal)) lastSealNumber_ = seal;
    }
  }

  // One row of the walk: a record, a new event of the record's run, or one
  // more parameter of the last event.
  void Row(WChar **v) {
    int64_t seq = 0, side = 0;
    if (!Number(v[kSeq], &seq) || !Number(v[kSide], &side)) return;
    if (side == 0) {
      Finish();
      BeginRecord(seq, v);
      return;
    }
    int64_t id = 0;
    if (!open_ || seq != current_.seq || !Number(v[kId], &id)) return;
    if (members_.empty() || members_.back().id.integer != id) {
      members_.push_back(StoredEvent{StoredValue::FromColumn(v[kId]),     StoredValue::FromColumn(v[kDate]),
                                     StoredValue::FromColumn(v[kSource]), StoredValue::FromColumn(v[kType]),
                                     StoredValue::FromColumn(v[kAction]), StoredValue::FromColumn(v[kMsg]),
                                     {}});
    }
    // A parameter's value is text whatever it reads like ("32").
    if (v[kSort])
      members_.back().params.push_back(
          {StoredValue::FromColumn(v[kSort]), v[kValue] ? StoredValue::Text(Utf8(v[kValue])) : StoredValue::Null()});
  }

  void Finish() {
    if (!open_) return;
    open_ = false;
    const bool gap = Continuity();
    if (current_.kind == RecordKind::kEvents)
      FinishRun(gap);
    else
      FinishOther(gap);
  }

  void End() {
    Finish();
    ClassifyDoubts();
    KeyOfTheSeals();
    report_.unsealedRecords = records_ - lastSealIndex_;
    report_.unsealedEvents = eventsSinceSeal_;
  }

  std::vector<EventRecord> &chained() { return chained_; }
  const std::vector<IdRange> &unchainedRanges() const { return unchainedRanges_; }
  int64_t maxChainedId() const { return maxChainedId_; }
  int64_t records() const { return records_; }
  void Add(Finding f) { AddFinding(report_, options_, std::move(f)); }

  static void AddFinding(VerifyReport &report, const VerifyOptions &options, Finding f) {
    if (IsTampering(f.kind)) ++report.tamperings;
    if (report.findings.size() < options.maxFindings)
      report.findings.push_back(std::move(f));
    else
      ++report.findingsDropped;
  }

 private:
  struct Current {
    int64_t seq;
    RecordKind kind;
    int64_t first, last;
    std::string detail;
    bool hasDigests;
    std::string digests;
    bool hasLink;
    bool linkReadable;
    Digest link;
    std::string mac;
  };

  void BeginRecord(int64_t seq, WChar **v) {
    open_ = true;
    members_.clear();
    int64_t kind = 0, first = 0, last = 0;
    Number(v[kKind], &kind);
    Number(v[kFirst], &first);
    Number(v[kLast], &last);
    current_ = Current{seq, static_cast<RecordKind>(kind), first, last, Utf8(v[kDetail]), v[kDigests] != nullptr,
                       Utf8(v[kDigests]), v[kLink] != nullptr, false, {}, Utf8(v[kMac])};
    if (v[kLink])
      current_.linkReadable = FromHex(std::u16string_view(v[kLink], WLength(v[kLink])), current_.link.data(),
                                      current_.link.size());
  }

  // True when records are missing right before this one.
  bool Continuity() {
    const int64_t expected = records_ == 0 ? (pruneBefore_ > 0 ? pruneBefore_ : 1) : lastSeq_ + 1;
    if (records_ == 0) previous_ = pruneBefore_ > 0 ? pruneAnchor_ : FirstPrevious();
    if (current_.seq != expected)
      Add({FindingKind::kChainEdited, current_.seq, 0, false, 0,
           current_.seq > expected ? "records " + std::to_string(expected) + " to " +
                                         std::to_string(current_.seq - 1) + " of the chain are missing"
                                   : "the chain's records are out of sequence"});
    const bool gap = records_ > 0 && current_.seq > expected;
    lastSeq_ = current_.seq;
    ++records_;
    return gap;
  }

  // Compares the stored link with the one computed from `previous_` and, when
  // the record before did not match, with the one computed for that record
  // (which fits when only its stored link was edited); then goes on from the
  // stored link. The result: matched, or not.
  bool CheckLink(const std::string &content) {
    const bool hadAlternate = hasAlternate_;
    hasAlternate_ = false;
    Digest computed{}, viaAlternate{};
    if (!NextLink(previous_, current_.kind, content, computed)) {
      NoCrypto();
      return true;
    }
    bool matches = current_.linkReadable && computed == current_.link;
    if (!matches && hadAlternate && NextLink(alternate_, current_.kind, content, viaAlternate))
      matches = current_.linkReadable && viaAlternate == current_.link;
    if (!matches) {
      hasAlternate_ = true;
      alternate_ = computed;
    }
    if (current_.linkReadable) previous_ = current_.link;
    return matches;
  }

  void NoCrypto() {
    if (!noCrypto_) Add({FindingKind::kNoCrypto, current_.seq, 0, false, 0, {}});
    noCrypto_ = true;
  }

  // A run: each event by the kept part of its digest, then the run's link
  // over the whole digests when every event is there to compute it.
  void FinishRun(bool gap) {
    const int64_t first = current_.first, last = current_.last;
    if (last < first || last - first >= kLongestRun) {
      Add({FindingKind::kChainEdited, current_.seq, first, false, 0, "a run of the chain was changed"});
      hasAlternate_ = false;
      if (current_.linkReadable) previous_ = current_.link;
      return;
    }
    const int64_t count = last - first + 1;
    const std::vector<int64_t> dates = RunDates(current_.detail, count);
    std::vector<uint8_t> kept(static_cast<size_t>(count) * kKeptDigestBytes);
    const bool keptReadable = current_.hasDigests && FromHex(current_.digests, kept.data(), kept.size());
    for (StoredEvent &e : members_)
      std::stable_sort(e.params.begin(), e.params.end(), [](const auto &a, const auto &b) {
        return a.sortNumber.type == b.sortNumber.type ? a.sortNumber.integer < b.sortNumber.integer
                                                      : a.sortNumber.type < b.sortNumber.type;
      });
    std::string digests;
    bool everyOneThere = static_cast<int64_t>(members_.size()) == count;
    bool everyOneKept = true;
    size_t at = 0;
    for (int64_t id = first; id <= last; ++id) {
      const size_t i = static_cast<size_t>(id - first);
      const bool hasDate = !dates.empty();
      int64_t date = hasDate ? dates[i] : 0;
      while (at < members_.size() && members_[at].id.integer < id) ++at;
      const bool present = at < members_.size() && members_[at].id.integer == id;
      if (present && members_[at].date.type == StoredValue::Type::kInteger) date = members_[at].date.integer;
      chained_.push_back({current_.seq, id});
      ++eventsSinceSeal_;
      if (!current_.hasLink) {
        Add({FindingKind::kUnlinked, current_.seq, id, present || hasDate, date, {}});
        continue;
      }
      Digest d{};
      bool intact = false;
      if (present) {
        if (!EventDigest(members_[at], d)) {
          NoCrypto();
          continue;
        }
        digests.append(reinterpret_cast<const char *>(d.data()), d.size());
        intact = keptReadable && std::equal(d.begin(), d.begin() + kKeptDigestBytes, kept.begin() + i * kKeptDigestBytes);
      } else {
        everyOneThere = false;
      }
      everyOneKept = everyOneKept && intact;
      if (intact) {
        ++report_.chainedEvents;
        if (id <= maxPresentId_) Add({FindingKind::kOutOfOrder, current_.seq, id, true, date, {}});
        maxPresentId_ = std::max(maxPresentId_, id);
      } else if (!noCrypto_) {
        doubts_.push_back({current_.seq, id, present, present || hasDate, date});
      }
    }
    maxChainedId_ = std::max(maxChainedId_, last);
    if (!current_.hasLink) return;  // the chain goes on from the link before
    if (!everyOneThere || noCrypto_) {
      // Nothing to compute the link from: the stored one carries the chain on.
      hasAlternate_ = false;
      if (current_.linkReadable) previous_ = current_.link;
      return;
    }
    const bool matches = CheckLink(RunContent(current_.seq, first, last, current_.detail, digests));
    if (!matches && !gap && everyOneKept)
      Add({FindingKind::kChainEdited, current_.seq, first, false, 0, "the record of the run was changed"});
  }

  void FinishOther(bool gap) {
    if (!current_.hasLink) {
      Add({FindingKind::kUnlinked, current_.seq, 0, false, 0, {}});
      return;  // the chain goes on from the link before
    }
    const Digest head = previous_;
    const bool matches = CheckLink(DetailContent(current_.seq, current_.detail));
    if (!matches && !noCrypto_) {
      if (!gap) Add({FindingKind::kChainEdited, current_.seq, 0, false, 0, "a record of the chain was changed"});
      return;
    }
    switch (current_.kind) {
      case RecordKind::kRemoval:
        removals_.push_back({current_.seq, DetailField(current_.detail, "rule"),
                             ParseRanges(DetailField(current_.detail, "ids"))});
        break;
      case RecordKind::kStart: {
        int64_t from = 0, to = 0;
        if (DetailNumber(current_.detail, "from", &from) && DetailNumber(current_.detail, "to", &to) && from <= to)
          unchainedRanges_.push_back({from, to});
        break;
      }
      case RecordKind::kSeal:
        Seal(head);
        break;
      default:
        break;
    }
  }

  void Seal(const Digest &head) {
    int64_t number = 0, time = 0;
    DetailNumber(current_.detail, "number", &number);
    DetailNumber(current_.detail, "time", &time);
    const std::string id = DetailField(current_.detail, "key");
    // A seal of another key than the seal before begins its numbers anew
    // (a new key made by seal init --force).
    const bool sameKey = lastSealNumber_ == 0 || id == report_.keyId;
    if (sameKey && lastSealNumber_ > 0 && number != lastSealNumber_ + 1) {
      if (number <= lastSealNumber_)
        Add({FindingKind::kChainEdited, current_.seq, 0, false, 0,
             "seal " + std::to_string(number) + " follows seal " + std::to_string(lastSealNumber_)});
      else
        Add({FindingKind::kSealGap, current_.seq, 0, false, 0,
             "seals " + std::to_string(lastSealNumber_ + 1) + " to " + std::to_string(number - 1) +
                 " were made but not committed"});
    }
    if (options_.haveKey) CheckSeal(head, number, time, id);
    report_.sealed = true;
    report_.lastSealNumber = number;
    report_.lastSealSeq = current_.seq;
    report_.lastSealTime = time;
    report_.lastSealedEventId = maxChainedId_ == INT64_MIN ? 0 : maxChainedId_;
    report_.keyId = id;
    lastSealNumber_ = number;
    lastSealIndex_ = records_;
    eventsSinceSeal_ = 0;
  }

  // Checks the seals of the key given; those of another key are counted
  // for End.
  void CheckSeal(const Digest &head, int64_t number, int64_t time, const std::string &id) {
    if (!keyIdKnown_) {
      keyIdKnown_ = true;
      if (!KeyId(options_.firstKey, givenId_)) givenId_.clear();
      key_ = options_.firstKey;
      keyNumber_ = 0;
    }
    if (givenId_.empty() || id != givenId_) {
      if (!keyMatches_ && otherKeySeals_++ == 0) firstOtherSeal_ = {current_.seq, id};
      if (keyMatches_) laterOtherSeal_ = {current_.seq, id};
      return;
    }
    keyMatches_ = true;
    if (number < keyNumber_) return;
    while (keyNumber_ < number && EvolveKey(key_, key_)) ++keyNumber_;
    Digest mac{}, stored{};
    if (keyNumber_ != number || !SealMac(key_, head, number, time, mac)) return;
    report_.sealsChecked = true;
    if (!FromHex(current_.mac, stored.data(), stored.size()) || stored != mac)
      Add({FindingKind::kSealInvalid, current_.seq, 0, false, 0,
           "seal " + std::to_string(number) + " does not match: what it covers was changed"});
  }

  // With a key given: seals of an earlier key before those of the key given
  // are a note; no seal of the key given, or seals of another after them,
  // leave what they cover unproven.
  void KeyOfTheSeals() {
    if (!options_.haveKey || !keyIdKnown_) return;
    if (!keyMatches_) {
      Add({FindingKind::kWrongKey, firstOtherSeal_.seq, 0, false, 0,
           "the seals were made with key " + firstOtherSeal_.id});
      return;
    }
    if (otherKeySeals_ > 0)
      Add({FindingKind::kEarlierKey, firstOtherSeal_.seq, 0, false, 0,
           "seals made with key " + firstOtherSeal_.id + " before a new key was made"});
    if (!laterOtherSeal_.id.empty())
      Add({FindingKind::kWrongKey, laterOtherSeal_.seq, 0, false, 0,
           "a seal after those of the key given was made with key " + laterOtherSeal_.id});
  }

  // An event that did not check out: changed, or gone (by a rule, recorded
  // by a removal after it, or not); an id met again later was removed and
  // its number given to a newer event.
  void ClassifyDoubts() {
    std::vector<EventRecord> byId = chained_;
    const auto order = [](const EventRecord &a, const EventRecord &b) {
      return a.id != b.id ? a.id < b.id : a.seq < b.seq;
    };
    std::sort(byId.begin(), byId.end(), order);
    for (const Doubt &d : doubts_) {
      const auto later = std::upper_bound(byId.begin(), byId.end(), EventRecord{d.seq, d.id}, order);
      const bool reused = later != byId.end() && later->id == d.id;
      const bool gone = !d.present || reused;
      const Removal *rule = RuleThatRemoved(d);
      if (!gone) {
        // An event of the id that a rule removed is there again.
        Add({rule ? FindingKind::kInserted : FindingKind::kChanged, d.seq, d.id, d.hasDate, d.date, {}});
        continue;
      }
      if (rule) {
        ++report_.removedByRules;
        Add({FindingKind::kRemovedByRule, d.seq, d.id, d.hasDate, d.date, rule->rule});
      } else {
        Add({FindingKind::kRemoved, d.seq, d.id, d.hasDate, d.date, {}});
      }
    }
  }

  const Removal *RuleThatRemoved(const Doubt &d) const {
    for (const Removal &r : removals_) {
      if (r.seq < d.seq) continue;
      for (const IdRange &range : r.ids)
        if (d.id >= range.first && d.id <= range.last) return &r;
    }
    return nullptr;
  }

  const VerifyOptions &options_;
  VerifyReport &report_;
  bool open_ = false;
  Current current_{};
  std::vector<StoredEvent> members_;
  Digest previous_{};
  bool hasAlternate_ = false;
  Digest alternate_{};
  int64_t lastSeq_ = 0;
  int64_t records_ = 0;
  int64_t pruneBefore_ = 0;
  Digest pruneAnchor_{};
  bool noCrypto_ = false;
  int64_t maxChainedId_ = INT64_MIN;
  int64_t maxPresentId_ = INT64_MIN;
  std::vector<EventRecord> chained_;
  std::vector<Doubt> doubts_;
  std::vector<Removal> removals_;
  std::vector<IdRange> unchainedRanges_;
  int64_t lastSealNumber_ = 0;
  int64_t lastSealIndex_ = 0;
  int64_t eventsSinceSeal_ = 0;
  bool keyIdKnown_ = false;
  bool keyMatches_ = false;  // a seal of the key given was met
  std::string givenId_;
  struct SealOfKey {
    int64_t seq;
    std::string id;
  };
  int64_t otherKeySeals_ = 0;  // before the first of the key given
  SealOfKey firstOtherSeal_{0, {}};
  SealOfKey laterOtherSeal_{0, {}};
  Digest key_{};
  int64_t keyNumber_ = 0;
};

int32_t WalkRow(int32_t columns, WChar **values, void *data) {
  if (columns == kColumns) static_cast<Walker *>(data)->Row(values);
  return 0;
}

int32_t FirstNumber(int32_t columns, WChar **values, void *data) {
  if (columns > 0) Number(values[0], static_cast<int64_t *>(data));
  return 0;
}

int32_t FirstText(int32_t columns, WChar **values, void *data) {
  if (columns > 0) *static_cast<std::string *>(data) = Utf8(values[0]);
  return 0;
}

// The events the chain did not check: before the chain, in a stretch that
// a writer without the chain wrote, after the last chained one (unchained),
// or among the chained ones (inserted).
struct EventScan {
  const std::vector<int64_t> *chainedIds;
  const std::vector<IdRange> *unchained;
  int64_t maxChained;
  Walker *walker;
  VerifyReport *report;
  size_t at = 0;
};

int32_t ScanEvent(int32_t columns, WChar **values, void *data) {
  auto &s = *static_cast<EventScan *>(data);
  int64_t id = 0, date = 0;
  if (columns < 2 || !Number(values[0], &id)) return 0;
  const bool hasDate = Number(values[1], &date);
  ++s.report->events;
  const std::vector<int64_t> &ids = *s.chainedIds;
  while (s.at < ids.size() && ids[s.at] < id) ++s.at;
  if (s.at < ids.size() && ids[s.at] == id) return 0;
  bool unchained = id > s.maxChained;
  for (const IdRange &r : *s.unchained) unchained = unchained || (id >= r.first && id <= r.last);
  if (unchained) ++s.report->unchainedEvents;
  s.walker->Add({unchained ? FindingKind::kUnchained : FindingKind::kInserted, 0, id, hasDate, date, {}});
  return 0;
}

Verdict VerdictOf(const VerifyReport &r, const VerifyOptions &options) {
  if (r.tamperings > 0) return Verdict::kTampered;
  for (const Finding &f : r.findings)
    if (IsCannotTell(f.kind)) return Verdict::kCannotTell;
  if (r.findingsDropped > 0) return Verdict::kCannotTell;
  if (!options.haveKey || !r.sealed || r.unsealedRecords > 0) return Verdict::kIntactUnsealedTail;
  return Verdict::kIntact;
}

}  // namespace

bool IsTampering(FindingKind k) {
  switch (k) {
    case FindingKind::kChanged:
    case FindingKind::kRemoved:
    case FindingKind::kInserted:
    case FindingKind::kOutOfOrder:
    case FindingKind::kChainEdited:
    case FindingKind::kSealInvalid:
    case FindingKind::kRolledBack:
      return true;
    default:
      return false;
  }
}

bool IsCannotTell(FindingKind k) {
  switch (k) {
    case FindingKind::kUnchained:
    case FindingKind::kUnlinked:
    case FindingKind::kNoChain:
    case FindingKind::kWrongKey:
    case FindingKind::kNoCrypto:
      return true;
    default:
      return false;
  }
}

VerifyReport VerifyChain(const ChainReader &reader, const VerifyOptions &options) {
  VerifyReport report;
  int64_t tables = 0;
  if (!reader.run(reader.self, kHasChain, FirstNumber, &tables)) {
    Walker::AddFinding(report, options, {FindingKind::kNoChain, 0, 0, false, 0, "the file cannot be read"});
    return report;
  }
  Walker walker(options, report);
  if (tables == 0) {
    walker.Add({FindingKind::kNoChain, 0, 0, false, 0, {}});
  } else {
    std::string lastPrune;
    bool read = reader.run(reader.self, kLastPrune, FirstText, &lastPrune);
    if (read) walker.Start(lastPrune);
    read = read && reader.run(reader.self, kWalk, WalkRow, &walker);
    if (!read) {
      walker.Add({FindingKind::kNoChain, 0, 0, false, 0, "the chain cannot be read"});
      report.verdict = Verdict::kCannotTell;
      return report;
    }
    walker.End();
  }
  report.records = walker.records();
  std::vector<int64_t> ids;
  ids.reserve(walker.chained().size());
  for (const EventRecord &e : walker.chained()) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  EventScan scan{&ids, &walker.unchainedRanges(), walker.maxChainedId(), &walker, &report};
  if (!reader.run(reader.self, kEventIds, ScanEvent, &scan))
    walker.Add({FindingKind::kNoChain, 0, 0, false, 0, "the events cannot be read"});
  // The key file more than one seal ahead (one is a seal whose commit did
  // not happen): seals are missing, also where the copy has none at all.
  if (options.haveKeyFile && (!report.sealed || options.keyFileId == report.keyId) &&
      options.keyFileNext > (report.sealed ? report.lastSealNumber : 0) + 2)
    walker.Add({FindingKind::kRolledBack, report.lastSealSeq, 0, false, 0,
                "the key file is at seal " + std::to_string(options.keyFileNext) + ", the file's last seal is " +
                    std::to_string(report.lastSealNumber)});
  report.verdict = VerdictOf(report, options);
  return report;
}

}  // namespace kelm::chain
