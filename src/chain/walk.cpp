/*
 * Reads the chain a page at a time and hands it on as one ordered stream of rows. For each page,
 * one statement collects the records into memory and a second streams their runs' events and
 * parameters, which are merged with the records by sequence number as they arrive. Both statements
 * must sort by Seq, since the merge only moves forward.
 */
#include "chain/walk.h"

#include <string>
#include <vector>

#include "common/text.h"

namespace kelm::chain {
namespace {

constexpr int kOwnColumns = kId;                // a record's own columns come first
constexpr int kMemberColumns = kColumns - kId;  // then an event's and a parameter's
constexpr int64_t kPageRecords = 1000;

// One value kept past its row.
struct Kept {
  // Keeps NULL apart from empty text, so the callback gets a null pointer only for NULL.
  bool null = true;
  std::u16string text;
  const WChar *get() const { return null ? nullptr : text.c_str(); }
};

struct Record {
  int64_t seq = 0;
  Kept own[kOwnColumns];
  bool emitted = false;  // a row of it was handed on
};

bool Number(const WChar *v, int64_t *out) { return v && ParsePlainInteger64(std::u16string_view(v, WLength(v)), out); }

int32_t KeepRecord(int32_t columns, WChar **values, void *data) {
  auto &page = *static_cast<std::vector<Record> *>(data);
  Record r;
  if (columns != kOwnColumns || !Number(values[kSeq], &r.seq)) return 0;
  for (int i = 0; i < kOwnColumns; ++i)
    if (values[i]) r.own[i] = {false, std::u16string(values[i])};
  page.push_back(std::move(r));
  return 0;
}

// Merges the page's records with the rows of their members, in order.
struct Merge {
  std::vector<Record> *page;
  size_t at;
  ChainRowCallback row;
  void *data;

  // The row's pointers lead into the page and the statement's current row, so they hold only
  // during the call. Without a member, the last eight columns stay null.
  void Emit(Record &r, WChar *const *member) {
    WChar *v[kColumns] = {};
    for (int i = 0; i < kOwnColumns; ++i) v[i] = const_cast<WChar *>(r.own[i].get());
    for (int i = 0; member && i < kMemberColumns; ++i) v[kId + i] = member[i];
    r.emitted = true;
    row(kColumns, v, data);
  }
  // Every record before seq, with a row of its own where it had none.
  void Until(int64_t seq) {
    // With records 4, 5, 6 and two member rows for 5, the first emits 4 bare, then 5 twice; the
    // closing call passes 5, already emitted, and emits 6 bare.
    for (; at < page->size() && (*page)[at].seq < seq; ++at)
      if (!(*page)[at].emitted) Emit((*page)[at], nullptr);
  }
};

int32_t MemberRow(int32_t columns, WChar **values, void *data) {
  auto &m = *static_cast<Merge *>(data);
  int64_t seq = 0;
  // Column 0 is the run's Seq, used only for matching; values + 1 then lines up with kId.
  if (columns != 1 + kMemberColumns || !Number(values[0], &seq)) return 0;
  m.Until(seq);
  if (m.at < m.page->size() && (*m.page)[m.at].seq == seq) m.Emit((*m.page)[m.at], values + 1);
  return 0;
}

}  // namespace

bool WalkChain(const ChainReader &reader, ChainRowCallback row, void *data) {
  std::vector<Record> page;
  for (int64_t after = INT64_MIN;;) {
    page.clear();
    const std::u16string records =
        u"select Seq, Kind, EventId, LastId, Detail, Digests, Link, Mac from EventChain where Seq > " +
        Utf8ToUtf16(std::to_string(after)) + u" order by Seq limit " + Utf8ToUtf16(std::to_string(kPageRecords)) +
        u";";
    if (!reader.run(reader.self, records.c_str(), KeepRecord, &page)) return false;
    if (page.empty()) return true;
    const std::u16string members =
        u"select c.Seq, e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg, p.SortNumber, p.Value "
        u"from EventChain c join Events e on e.EventsId between c.EventId and c.LastId "
        u"left join Types t on t.TypeId = e.TypeId left join Params p on p.EventId = e.EventsId "
        u"where c.Kind = 2 and c.Seq between " +
        Utf8ToUtf16(std::to_string(page.front().seq)) + u" and " + Utf8ToUtf16(std::to_string(page.back().seq)) +
        u" order by c.Seq, e.EventsId;";
    Merge merge{&page, 0, row, data};
    if (!reader.run(reader.self, members.c_str(), MemberRow, &merge)) return false;
    // Emits the records after the last member row.
    merge.Until(INT64_MAX);
    // A full page may be the last; the next read then comes back empty and ends the walk.
    if (static_cast<int64_t>(page.size()) < kPageRecords) return true;
    after = page.back().seq;
  }
}

}  // namespace kelm::chain
