#include "platform/emulated/format_message.h"

#include <cstdint>
#include <vector>

#include "common/insert_syntax.h"
#include "platform/emulated/vsnwprintf.h"

namespace kelm::platform {
namespace {

using printf_engine::ArgReader;
using printf_engine::Dialect;
using printf_engine::Sink;

constexpr int kMaxStars = 2;
constexpr int kMaxSlots = 128;  // inserts 1 to 99 and the slots of '*'

bool IsDigit(WChar c) { return c >= u'0' && c <= u'9'; }

bool IsInsertFlag(WChar c) {
  return IsDigit(c) || c == u' ' || c == u'+' || c == u'-' || c == u'*' || c == u'#' || c == u'.';
}

// The inserts read so far from the caller's list. Windows reads the list
// lazily, one slot per insert number up to the one it needs; a slot is 64 bits
// wide when the insert that makes it read has an I64 format.
struct InsertArgs {
  va_list *list = nullptr;
  uint64_t slots[kMaxSlots];  // only the first `last` are read: no need to clear the rest
  int last = 0;               // slots read
  // When set, reads are listed here instead of made, and a slot holds the
  // number of its read (from 1).
  std::vector<ArgumentRead> *reads = nullptr;
};

uint64_t ReadSlot(InsertArgs &a, bool is64) {
  if (a.reads) {
    a.reads->push_back({ArgumentUse::kUnused, is64});
    return a.reads->size();
  }
  return is64 ? static_cast<uint64_t>(va_arg(*a.list, unsigned long long))
              : static_cast<uint64_t>(va_arg(*a.list, uintptr_t));
}

uint64_t GetArg(InsertArgs &a, int nr, bool is64) {
  if (nr == -1) nr = a.last + 1;
  while (nr > a.last && a.last < kMaxSlots) a.slots[a.last++] = ReadSlot(a, is64);
  return nr >= 1 && nr <= a.last ? a.slots[nr - 1] : 0;
}

// The printf format of one insert: "%s" for a plain %n, "%" and fmt for
// %n!fmt!.
struct InsertFormat {
  WChar text[1 + kMaxInsertFormatChars + 1] = {u'%', u's', 0};
  int stars = 0;
  bool is64 = false;
};

// The format of the insert at percent; false when the formatter fails on it.
bool ParseInsertFormat(const WChar *percent, const InsertScan &insert, InsertFormat &f) {
  if (!insert.Valid()) return false;
  if (insert.format == InsertFormatKind::kNone) return true;
  const WChar *begin = insert.Format(percent);
  const WChar *end = begin + insert.formatLength;

  const WChar *p = begin;
  for (; p < end && IsInsertFlag(*p); ++p)
    if (*p == u'*') ++f.stars;
  if (f.stars > kMaxStars) return false;
  f.is64 = end - p >= 3 && p[0] == u'I' && p[1] == u'6' && p[2] == u'4';

  size_t n = 1;
  for (const WChar *q = begin; q < end; ++q) f.text[n++] = *q;
  f.text[n] = 0;
  return true;
}

// The slots that the printf format of one insert reads: its '*' values, then
// its value (two slots for a 64-bit one where pointers have 32 bits).
using InsertSlots = uintptr_t[5];

// Reads the slots of insert number `insert` with format f.
void ReadInsertSlots(InsertArgs &args, int insert, const InsertFormat &f, InsertSlots &slots) {
  // Earlier numbers are read first, with this insert's slot width. The first
  // '*' takes this insert's own slot and a second one the next; the value then
  // overwrites the last slot that a '*' read. The numbers after this insert
  // therefore shift by one, as on Windows.
  if (insert > 1) GetArg(args, insert - 1, f.is64);
  size_t count = 0;
  int nr = insert;
  for (int i = 0; i < f.stars; ++i) {
    slots[count++] = static_cast<uintptr_t>(GetArg(args, nr, false));
    nr = -1;
  }
  if (nr == -1) --args.last;
  const uint64_t value = GetArg(args, nr, f.is64);
  slots[count++] = static_cast<uintptr_t>(value);
  if (sizeof(uintptr_t) < sizeof(uint64_t)) slots[count] = static_cast<uintptr_t>(value >> 32);
}

// Formats the insert at percent into out.
bool FormatInsert(Sink &out, const WChar *percent, const InsertScan &insert, InsertArgs &args) {
  InsertFormat f;
  if (!ParseInsertFormat(percent, insert, f)) return false;
  if (!args.list) return false;
  InsertSlots slots = {};
  ReadInsertSlots(args, insert.number, f, slots);

  ArgReader reader;
  reader.slots = slots;
  reader.slotCount = sizeof slots / sizeof slots[0];
  printf_engine::Format(out, f.text, reader, Dialect::FormatMessage);
  return !out.cut;
}

// The escapes that are not inserts: %n %r %t, or the character itself.
void PutEscape(Sink &out, WChar c) {
  switch (c) {
    case u'n':
      out.Put(u'\r');
      out.Put(u'\n');
      break;
    case u'r':
      out.Put(u'\r');
      break;
    case u't':
      out.Put(u'\t');
      break;
    default:
      out.Put(c);
      break;
  }
}

bool FormatSource(Sink &out, const WChar *src, InsertArgs &args) {
  while (*src) {
    if (*src != u'%') {
      out.Put(*src++);
    } else {
      const WChar c = src[1];
      if (c == 0) return false;
      if (c == u'0') return true;
      const InsertScan insert = ScanInsert(src);
      if (insert.number) {
        if (!FormatInsert(out, src, insert, args)) return false;
        src += insert.Length();
      } else {
        PutEscape(out, c);
        src += 2;
      }
    }
    if (out.cut) return false;
  }
  return true;
}

// Calls onInsert(number, format) for the inserts of source in order, as
// FormatSource meets them, while it returns true; stops at %0, at a '%' at
// the end and at an invalid format, where FormatSource ends.
template <class OnInsert>
void ForEachInsert(const WChar *source, OnInsert onInsert) {
  const WChar *p = source;
  while (p && *p) {
    if (*p != u'%') {
      ++p;
      continue;
    }
    const WChar c = p[1];
    if (c == 0 || c == u'0') return;
    const InsertScan insert = ScanInsert(p);
    if (!insert.number) {  // an escape
      p += 2;
      continue;
    }
    InsertFormat f;
    if (!ParseInsertFormat(p, insert, f) || !onInsert(insert.number, f)) return;
    p += insert.Length();
  }
}

}  // namespace

size_t OwnFormatMessage(const WChar *source, WChar *out, size_t capacity, va_list *args) {
  if (!source || !out || capacity == 0) return 0;
  Sink sink{out, capacity};
  InsertArgs insertArgs;
  insertArgs.list = args;
  const bool ok = FormatSource(sink, source, insertArgs) && !sink.cut;
  sink.Terminate();
  return ok ? sink.len : 0;
}

bool FormatMessageWritesCount(const WChar *source) {
  bool writes = false;
  // An invalid format ends the walk: the call fails before any write.
  ForEachInsert(source, [&](int, const InsertFormat &f) {
    writes = printf_engine::HasCountConversion(f.text, Dialect::FormatMessage);
    return !writes;
  });
  return writes;
}

// --- what the formatters read ------------------------------------------------

namespace {

// The use of a read from the printf read that takes its slot. A 64-bit
// printf read of a pointer-sized slot takes the slot and a zero above it.
ArgumentUse SlotUse(const ArgumentRead &printfRead, bool slotIs64) {
  if (printfRead.use == ArgumentUse::kInteger64 && !slotIs64) return ArgumentUse::kPointerSized;
  return printfRead.use;
}

// Gives the reads that insert's slots come from the use that its printf
// format makes of them; a read that no conversion takes stays unused.
void MarkInsertReads(const InsertFormat &f, const InsertSlots &slots, std::vector<ArgumentRead> &reads) {
  constexpr size_t kSlots = sizeof(InsertSlots) / sizeof(uintptr_t);
  size_t slot = 0;
  for (const PrintfDirective &d : printf_engine::ListDirectives(f.text, Dialect::FormatMessage)) {
    for (size_t i = 0; i < d.readCount; ++i) {
      const uintptr_t read = slot < kSlots ? slots[slot] : 0;
      slot += d.reads[i].is64 && sizeof(uintptr_t) < sizeof(uint64_t) ? 2 : 1;
      if (read == 0 || read > reads.size() || reads[read - 1].use != ArgumentUse::kUnused) continue;
      reads[read - 1].use = SlotUse(d.reads[i], reads[read - 1].is64);
    }
  }
}

}  // namespace

std::vector<PrintfDirective> PrintfDirectives(const WChar *format) {
  return printf_engine::ListDirectives(format, Dialect::Msvcrt);
}

std::vector<ArgumentRead> FormatMessageReads(const WChar *source) {
  std::vector<ArgumentRead> reads;
  InsertArgs args;
  args.reads = &reads;
  ForEachInsert(source, [&](int insert, const InsertFormat &f) {
    InsertSlots slots = {};
    ReadInsertSlots(args, insert, f, slots);
    MarkInsertReads(f, slots, reads);
    return true;
  });
  return reads;
}

}  // namespace kelm::platform
