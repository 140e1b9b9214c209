// The records of the chain of events and their links. Every record of the
// chain's table (EventChain) carries a link: the SHA-256 of the previous
// record's link, the record's kind and its content, so that a change of any
// event, or of the chain itself, breaks every link from there on. The
// encoding is written out in doc/tamper-evidence.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/crypto.h"

namespace kelm::chain {

using platform::Digest;

// What a record stands for; the numbers are stored.
enum class RecordKind : int32_t {
  kStart = 1,    // where the chain starts, or resumes after events it did not see
  kEvents = 2,   // a run of events stored in one transaction, ids first to last
  kRemoval = 3,  // events deleted by a rule of the library
  kSeal = 4,     // the head sealed with the current key
  kPrune = 5,    // the chain's oldest records dropped, with the link to go on from
};

// One stored value as the engine gives it: an integer, a text, or NULL.
struct StoredValue {
  enum class Type : uint8_t { kNull = 0, kInteger = 1, kText = 2 } type;
  int64_t integer;
  std::string text;  // UTF-8

  static StoredValue Null() { return {Type::kNull, 0, {}}; }
  static StoredValue Integer(int64_t v) { return {Type::kInteger, v, {}}; }
  static StoredValue Text(std::string v) { return {Type::kText, 0, std::move(v)}; }
  // A column of numbers read back as text (null for NULL): an integer where
  // the text is one in its plain form, else the text.
  static StoredValue FromColumn(const WChar *column);
};

// One event as its rows hold it: the Events row, the action of its Types
// row, and its Params rows in the order of their sort numbers.
struct StoredEvent {
  StoredValue id, date, source, type, action, message;
  struct Param {
    StoredValue sortNumber;
    StoredValue value;
  };
  std::vector<Param> params;
};

// The canonical content of an event (the fields in the order above, then
// the number of parameters, then each sort number and value), and its
// digest: the SHA-256 of the content (false without the system's hash).
std::string EventContent(const StoredEvent &event);
// The same into `out` (emptied first), whose room is kept from call to call.
void EncodeEvent(const StoredEvent &event, std::string &out);
[[nodiscard]] bool EventDigest(const StoredEvent &event, Digest &digest);
// How many bytes of each event's digest a run keeps to name the events
// that changed (the run's link covers the whole digests).
constexpr size_t kKeptDigestBytes = 4;

// The content of a run of events: its sequence number, its first and last
// ids, its detail text (the events' dates), then the events' digests.
std::string RunContent(int64_t seq, int64_t first, int64_t last, std::string_view detail, std::string_view digests);
// The content of a record of any other kind: its sequence number and its
// detail text.
std::string DetailContent(int64_t seq, std::string_view detail);

// The run of events of a write transaction, while it grows: linked and
// stored at the commit, or dropped with the transaction.
struct PendingRun {
  bool open = false;
  int64_t first = 0;
  int64_t last = 0;
  bool linked = true;    // every digest could be had
  std::string digests;   // whole, one after another
  std::string kept;      // the kept bytes of each, in hexadecimal
  std::string dates;     // "dates=d1,d2-d1,d3-d2,...;": the first, then each one's step
  int64_t lastDate = 0;
  // Room kept from event to event: the event being added and its content.
  StoredEvent event;
  std::string content;
  // Empties the run and keeps the room.
  void Clear() {
    open = false;
    first = last = 0;
    linked = true;
    digests.clear();
    kept.clear();
    dates.clear();
    lastDate = 0;
  }
};

// link = SHA-256(previous || kind || content). False when the system's
// hash is not to be had.
[[nodiscard]] bool NextLink(const Digest &previous, RecordKind kind, std::string_view content, Digest &link);

// The link before the first record.
inline Digest FirstPrevious() { return Digest{}; }

// Lower-case hexadecimal of bytes, and back (false for anything else).
std::string Hex(const uint8_t *bytes, size_t size);
void AppendHex(std::string &out, const uint8_t *bytes, size_t size);
inline std::string Hex(const Digest &d) { return Hex(d.data(), d.size()); }
[[nodiscard]] bool FromHex(std::string_view text, uint8_t *bytes, size_t size);
[[nodiscard]] bool FromHex(std::u16string_view text, uint8_t *bytes, size_t size);

// The value of "name=" in a detail of "name=value;" pairs; empty when absent.
std::string DetailField(std::string_view detail, std::string_view name);
// The same as a 64-bit integer; false when absent or not a plain integer.
bool DetailNumber(std::string_view detail, std::string_view name, int64_t *value);

// The ids of a removal's detail ("ids=1-5,7,"): closed ranges.
struct IdRange {
  int64_t first;
  int64_t last;
};
std::string RangesText(const std::vector<IdRange> &ranges);
std::vector<IdRange> ParseRanges(std::string_view text);
// Sorted ids into ranges of consecutive ones.
std::vector<IdRange> RangesOf(const std::vector<int64_t> &sortedIds);

}  // namespace kelm::chain
