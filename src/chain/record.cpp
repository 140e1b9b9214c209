/*
 * Turns events and chain records into bytes that can be hashed, and turns record details into text
 * and back. The content functions build on PutValue, whose tags and lengths let one value end
 * where the next begins. An event's content becomes its digest through EventDigest, digests go at
 * the end of a run's content, and NextLink hashes a record's content together with the link before
 * it. Byte order, field order and tags all enter the hashes, so changing any of them makes stored
 * links stop matching.
 */
#include "chain/record.h"

namespace kelm::chain {
namespace {

// The tag byte, then `bytes` bytes of v, big-endian.
void PutTagged(std::string &out, StoredValue::Type tag, uint64_t v, int bytes) {
  // Room for the tag and at most 8 value bytes, so `bytes` must not exceed 8. A text of length 3
  // goes out as tag 2, then 00 00 00 03.
  char b[9];
  b[0] = static_cast<char>(tag);
  for (int i = 0; i < bytes; ++i) b[1 + i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xff);
  out.append(b, static_cast<size_t>(1 + bytes));
}

// Tag byte, then 8 bytes of an integer, or 4 bytes of length and the UTF-8.
void PutValue(std::string &out, const StoredValue &v) {
  // NULL is its tag alone, which keeps it apart from an empty text, written as a tag and four zero
  // bytes. The length before a text makes "ab","c" differ from "a","bc".
  switch (v.type) {
    case StoredValue::Type::kInteger:
      PutTagged(out, v.type, static_cast<uint64_t>(v.integer), 8);
      break;
    case StoredValue::Type::kText:
      PutTagged(out, v.type, static_cast<uint64_t>(v.text.size()), 4);
      out += v.text;
      break;
    default:
      out.push_back(static_cast<char>(v.type));
  }
}

// Taking char32_t lets one function serve both char and char16_t text. A negative char converts to
// a huge value and falls through to -1.
int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class View>
bool DecodeHex(View text, uint8_t *bytes, size_t size) {
  // The text must have exactly two digits for each byte. A bad digit further on returns false with
  // the earlier bytes already overwritten, so the output counts only on true.
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool ParseNumber(std::string_view text, int64_t *value) {
  return ParsePlainInteger64(std::u16string(text.begin(), text.end()), value);
}

}  // namespace

StoredValue StoredValue::FromColumn(const WChar *column) {
  if (!column) return Null();
  const std::u16string_view text(column, WLength(column));
  int64_t v = 0;
  // The type follows from how the text looks, not from the column's declared type: a text "42" and
  // a number 42 both become Integer(42) and encode alike.
  if (ParsePlainInteger64(text, &v)) return Integer(v);
  return Text(Utf16ToUtf8(text));
}

std::string EventContent(const StoredEvent &e) {
  std::string out;
  EncodeEvent(e, out);
  return out;
}

void EncodeEvent(const StoredEvent &e, std::string &out) {
  out.clear();
  for (const StoredValue *v : {&e.id, &e.date, &e.source, &e.type, &e.action, &e.message}) PutValue(out, *v);
  // The count goes before the parameters, so an event without any still ends in an explicit zero.
  PutValue(out, StoredValue::Integer(static_cast<int64_t>(e.params.size())));
  for (const StoredEvent::Param &p : e.params) {
    PutValue(out, p.sortNumber);
    PutValue(out, p.value);
  }
}

bool EventDigest(const StoredEvent &event, Digest &digest) {
  // One buffer for each thread, reused between calls; EncodeEvent empties it first, so nothing of
  // the previous event gets into the hash.
  thread_local std::string content;
  EncodeEvent(event, content);
  return platform::Sha256(content.data(), content.size(), digest);
}

std::string RunContent(int64_t seq, int64_t first, int64_t last, std::string_view detail, std::string_view digests) {
  std::string out;
  PutValue(out, StoredValue::Integer(seq));
  PutValue(out, StoredValue::Integer(first));
  PutValue(out, StoredValue::Integer(last));
  PutValue(out, StoredValue::Text(std::string(detail)));
  // The digests go in raw, without tag or length. That stays unambiguous because they come last
  // and everything before them marks its own end.
  out += digests;
  return out;
}

std::string DetailContent(int64_t seq, std::string_view detail) {
  std::string out;
  PutValue(out, StoredValue::Integer(seq));
  PutValue(out, StoredValue::Text(std::string(detail)));
  return out;
}

bool NextLink(const Digest &previous, RecordKind kind, std::string_view content, Digest &link) {
  // The previous link is copied before hashing, so `previous` and `link` may be the same object.
  // The kind takes one byte, enough for its values 1 to 5.
  std::string message(reinterpret_cast<const char *>(previous.data()), previous.size());
  message.push_back(static_cast<char>(kind));
  message += content;
  return platform::Sha256(message.data(), message.size(), link);
}

std::string Hex(const uint8_t *bytes, size_t size) {
  std::string out;
  AppendHex(out, bytes, size);
  return out;
}

void AppendHex(std::string &out, const uint8_t *bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
}

bool FromHex(std::string_view text, uint8_t *bytes, size_t size) { return DecodeHex(text, bytes, size); }
bool FromHex(std::u16string_view text, uint8_t *bytes, size_t size) { return DecodeHex(text, bytes, size); }

std::string DetailField(std::string_view detail, std::string_view name) {
  size_t at = 0;
  while (at < detail.size()) {
    size_t end = detail.find(';', at);
    if (end == std::string_view::npos) end = detail.size();
    const std::string_view pair = detail.substr(at, end - at);
    // The '=' must follow the name directly, so "id" does not match "ids=1-5,". The first match
    // wins, and an empty value looks the same as an absent name.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

bool DetailNumber(std::string_view detail, std::string_view name, int64_t *value) {
  return ParseNumber(DetailField(detail, name), value);
}

std::string RangesText(const std::vector<IdRange> &ranges) {
  std::string out;
  for (const IdRange &r : ranges) {
    out += std::to_string(r.first);
    if (r.last != r.first) out += "-" + std::to_string(r.last);
    out += ",";
  }
  return out;
}

// "a-b," or "a,"; a negative id keeps its sign ("-5--3,").
std::vector<IdRange> ParseRanges(std::string_view text) {
  std::vector<IdRange> ranges;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(at, end - at);
    // The search starts at index 1 so that a leading minus is read as a sign. In "-5--3" the dash
    // is found at 2, giving -5 and -3.
    const size_t dash = item.find('-', 1);
    IdRange r{0, 0};
    // A single id sets both ends through the comma operator. An item that does not parse is left
    // out, and reading goes on with the next.
    if (dash == std::string_view::npos ? ParseNumber(item, &r.first) && (r.last = r.first, true)
                                       : ParseNumber(item.substr(0, dash), &r.first) &&
                                             ParseNumber(item.substr(dash + 1), &r.last))
      ranges.push_back(r);
    at = end + 1;
  }
  return ranges;
}

std::vector<IdRange> RangesOf(const std::vector<int64_t> &ids) {
  std::vector<IdRange> ranges;
  for (int64_t id : ids) {
    // Only the last range can grow, hence the need for ascending input: 1,2,3,7 becomes 1-3 and
    // 7-7. A repeated id does not extend a range but opens another.
    if (!ranges.empty() && ranges.back().last + 1 == id)
      ranges.back().last = id;
    else
      ranges.push_back({id, id});
  }
  return ranges;
}

}  // namespace kelm::chain
