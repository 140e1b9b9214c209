#include "chain/verify.h"

#include <algorithm>
#include <string_view>

#include "chain/record.h"

namespace kelm::chain {
namespace {

// The chain in its order with each event's rows beside it; the parameters
// of an event come in the order of their index (its rows as stored) and
// are sorted by their numbers here, so the engine sorts nothing.
constexpr WChar kWalk[] =
    u"select c.Seq, c.Kind, c.EventId, c.Detail, c.Link, c.Mac, e.EventsId, e.Date, e.SourceId, e.Type, "
    u"t.Name, e.Msg, p.SortNumber, p.Value from EventChain c "
    u"left join Events e on c.Kind = 2 and e.EventsId = c.EventId "
    u"left join Types t on t.TypeId = e.TypeId "
    u"left join Params p on p.EventId = e.EventsId order by c.Seq;";
constexpr WChar kEventIds[] = u"select EventsId, Date from Events order by EventsId;";
constexpr WChar kHasChain[] =
    u"select count(*) from sqlite_master where type = 'table' and name = 'EventChain';";
constexpr WChar kLastPrune[] = u"select Detail from EventChain where Kind = 5 order by Seq desc limit 1;";

enum Column { kSeq, kKind, kEventId, kDetail, kLink, kMac, kId, kDate, kSource, kType, kAction, kMsg, kSort, kValue };
constexpr int32_t kColumns = 14;

std::string Utf8(const WChar *v) { return v ? Utf16ToUtf8(std::u16string_view(v, WLength(v))) : std::string(); }

bool Number(const WChar *v, int64_t *out) { return v && ParsePlainInteger64(std::u16string_view(v, WLength(v)), out); }

// One event record of the chain, as far as the classification at the end
// needs it.
struct EventRecord {
  int64_t seq;
  int64_t id;
};

// A record that did not check out, classified at the end.
struct Doubt {
  int64_t seq;
  int64_t id;
  bool present;     // the event row exists (its content differs)
  bool linkEdited;  // the content was intact: the chain's record was edited
  bool hasDate;
  int64_t date;
};

struct Removal {
  int64_t seq;
  std::string rule;
  std::vector<IdRange> ids;
};

class Walker {
 public:
  Walker(const VerifyOptions &options, VerifyReport &report) : options_(options), report_(report) {}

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

  // One row of the walk: a new record, or one more parameter of the last.
  void Row(WChar **v) {
    int64_t seq = 0;
    if (!Number(v[kSeq], &seq)) return;
    if (open_ && seq == current_.seq) {
      AddParam(v);
      return;
    }
    Finish();
    BeginRecord(seq, v);
  }

  void Finish() {
    if (!open_) return;
    open_ = false;
    std::string content;
    if (current_.kind == RecordKind::kEvent) {
      std::stable_sort(event_.params.begin(), event_.params.end(), [](const auto &a, const auto &b) {
        return a.sortNumber.type == b.sortNumber.type ? a.sortNumber.integer < b.sortNumber.integer
                                                      : a.sortNumber.type < b.sortNumber.type;
      });
      if (!eventPresent_) {
        Check(false, {});  // nothing to compute: the stored link carries the chain on
        return;
      }
      content = EventContent(current_.seq, event_);
    } else {
      content = DetailContent(current_.seq, current_.detail);
    }
    Check(true, content);
  }

  void End() {
    Finish();
    ClassifyDoubts();
    KeyOfTheSeals();
    report_.unsealedRecords = records_ - lastSealIndex_;
    report_.unsealedEvents = eventsSinceSeal_;
  }

  std::vector<EventRecord> &chained() { return chained_; }
  const std::vector<Removal> &removals() const { return removals_; }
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
    int64_t eventId;
    std::string detail;
    bool hasLink;
    bool linkReadable;
    Digest link;
    std::string mac;
  };

  void BeginRecord(int64_t seq, WChar **v) {
    open_ = true;
    int64_t kind = 0, eventId = 0;
    Number(v[kKind], &kind);
    Number(v[kEventId], &eventId);
    current_ = Current{seq, static_cast<RecordKind>(kind), eventId, Utf8(v[kDetail]), v[kLink] != nullptr, false,
                       {}, Utf8(v[kMac])};
    if (v[kLink]) current_.linkReadable = FromHex(std::u16string_view(v[kLink], WLength(v[kLink])),
                                                  current_.link.data(), current_.link.size());
    eventPresent_ = v[kId] != nullptr;
    event_ = StoredEvent{StoredValue::FromColumn(v[kId]),     StoredValue::FromColumn(v[kDate]),
                         StoredValue::FromColumn(v[kSource]), StoredValue::FromColumn(v[kType]),
                         StoredValue::FromColumn(v[kAction]), StoredValue::FromColumn(v[kMsg]),
                         {}};
    AddParam(v);
  }

  void AddParam(WChar **v) {
    if (eventPresent_ && v[kSort])
      event_.params.push_back({StoredValue::FromColumn(v[kSort]), StoredValue::FromColumn(v[kValue])});
  }

  // The date to name an event by: as stored, else as the chain recorded it.
  bool DateOf(int64_t *date) const {
    if (eventPresent_ && event_.date.type == StoredValue::Type::kInteger) {
      *date = event_.date.integer;
      return true;
    }
    return DetailNumber(current_.detail, "date", date);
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

  // Compares the stored link with the one computed (when `computable`),
  // and goes on from the stored one. After a record whose link did not
  // match, the link computed for it is tried too: when that one fits, the
  // content was intact and its stored link was edited. Right after missing
  // records there is nothing to compare with.
  void Check(bool computable, const std::string &content) {
    const bool gap = Continuity();
    const Digest before = previous_;
    bool matches = false;
    const bool hadAlternate = hasAlternate_;
    hasAlternate_ = false;
    const bool doubtBefore = lastWasDoubt_;
    lastWasDoubt_ = false;
    if (!current_.hasLink) {
      if (current_.kind == RecordKind::kEvent) {
        chained_.push_back({current_.seq, current_.eventId});
        maxChainedId_ = std::max(maxChainedId_, current_.eventId);
        int64_t date = 0;
        const bool hasDate = DateOf(&date);
        Add({FindingKind::kUnlinked, current_.seq, current_.eventId, hasDate, date, {}});
      } else {
        Add({FindingKind::kUnlinked, current_.seq, 0, false, 0, {}});
      }
      return;  // the chain goes on from the link before
    }
    if (computable) {
      Digest computed;
      if (!NextLink(previous_, current_.kind, content, computed)) {
        if (!noCrypto_) Add({FindingKind::kNoCrypto, current_.seq, 0, false, 0, {}});
        noCrypto_ = true;
      }
      matches = current_.linkReadable && computed == current_.link;
      Digest viaComputed;
      if (!matches && hadAlternate && NextLink(alternate_, current_.kind, content, viaComputed) &&
          current_.linkReadable && viaComputed == current_.link) {
        matches = true;
        if (doubtBefore) doubts_.back().linkEdited = true;
      }
      if (!matches) {
        hasAlternate_ = true;
        alternate_ = computed;
      }
    }
    if (gap && !matches) {
      // Not comparable: the missing records are named already.
      if (current_.kind == RecordKind::kEvent) {
        chained_.push_back({current_.seq, current_.eventId});
        maxChainedId_ = std::max(maxChainedId_, current_.eventId);
        ++eventsSinceSeal_;
      } else {
        OtherRecord(before);
      }
      if (current_.linkReadable) previous_ = current_.link;
      hasAlternate_ = false;
      return;
    }
    if (current_.linkReadable) previous_ = current_.link;
    if (current_.kind == RecordKind::kEvent) {
      chained_.push_back({current_.seq, current_.eventId});
      // A new event's id is above every id present: one below an event
      // still there was given out of order (a lower id comes again only
      // once every higher one is gone).
      if (matches && current_.eventId <= maxPresentId_)
        Add({FindingKind::kOutOfOrder, current_.seq, current_.eventId, false, 0, {}});
      if (matches) maxPresentId_ = std::max(maxPresentId_, current_.eventId);
      maxChainedId_ = std::max(maxChainedId_, current_.eventId);
      if (matches) {
        ++report_.chainedEvents;
      } else if (!noCrypto_) {
        int64_t date = 0;
        const bool hasDate = DateOf(&date);
        doubts_.push_back({current_.seq, current_.eventId, eventPresent_, false, hasDate, date});
        lastWasDoubt_ = true;
      }
      ++eventsSinceSeal_;
    } else if (!matches && !noCrypto_) {
      Add({FindingKind::kChainEdited, current_.seq, 0, false, 0, "a record of the chain was changed"});
    } else {
      OtherRecord(before);
    }
  }

  void OtherRecord(const Digest &head) {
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
    report_.lastSealedEventId = maxChainedId_;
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

  // An event whose link failed: changed, or gone (by a rule, recorded by a
  // removal after it, or not); an id met again later was removed and its
  // number given to a newer event.
  void ClassifyDoubts() {
    std::vector<EventRecord> byId = chained_;
    std::sort(byId.begin(), byId.end(), [](const EventRecord &a, const EventRecord &b) {
      return a.id != b.id ? a.id < b.id : a.seq < b.seq;
    });
    for (const Doubt &d : doubts_) {
      const auto later = std::upper_bound(byId.begin(), byId.end(), EventRecord{d.seq, d.id},
                                          [](const EventRecord &a, const EventRecord &b) {
                                            return a.id != b.id ? a.id < b.id : a.seq < b.seq;
                                          });
      const bool reused = later != byId.end() && later->id == d.id;
      const bool gone = !d.present || reused;
      const Removal *rule = RuleThatRemoved(d);
      if (d.linkEdited) {
        Add({FindingKind::kChainEdited, d.seq, d.id, d.hasDate, d.date, "the event's link was edited"});
        continue;
      }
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
  bool eventPresent_ = false;
  StoredEvent event_;
  Digest previous_{};
  bool hasAlternate_ = false;
  Digest alternate_{};
  bool lastWasDoubt_ = false;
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

 public:
  ~Walker() { platform::EraseSecret(key_.data(), key_.size()); }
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
  if (options.haveKeyFile && report.sealed && options.keyFileId == report.keyId &&
      options.keyFileNext > report.lastSealNumber + 2)
    walker.Add({FindingKind::kRolledBack, report.lastSealSeq, 0, false, 0,
                "the key file is at seal " + std::to_string(options.keyFileNext) + ", the file's last seal is " +
                    std::to_string(report.lastSealNumber)});
  report.verdict = VerdictOf(report, options);
  return report;
}

}  // namespace kelm::chain
