// Message templates as kelmlog reads them: which values a template takes
// (to pass them to a write) and its text rebuilt from an event's stored
// parameters (to show it).
//
// A template uses one of two notations, told apart by the library's own
// placeholder analysis: numbered inserts (%1, %2!d!) when it finds any (one
// of %1 to %6 occurs), otherwise printf conversions (%s, %d), whose values
// come in the order in which they stand. What a write passes comes from the
// library's rules (write/insert_arguments.h), not from this reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmlog {

enum class TemplateForm { kPlain, kInserts, kPrintf };

// What a write passes for one value that the library reads from its
// argument list.
enum class ValueKind {
  kWideString,    // a UTF-16 string pointer (%1, %s, %ls)
  kNarrowString,  // an 8-bit string pointer (%S, %hs)
  kInteger32,     // an integer of 32 bits (%d, %u, %x, a '*' width, ...)
  kInteger64,     // 64-bit integer (%I64d, %lld)
  kPointerSized,  // an integer of pointer size (%p, %Id, %zd)
  kCharacter,     // a character passed as int (%c)
  kFloat,         // a double (%f, %g, ...): not supported by kelmlog
  kWriteBack,     // %n, which would write through a pointer: refused
};

struct Placeholder {
  std::u16string written;  // as it stands in the template: %3!d!, %-5s
  int number = 0;          // insert number, or the position among printf conversions (from 1)
};

// Template text split into literal text and placeholders.
struct TemplatePiece {
  std::u16string literal;                  // when no placeholder
  std::optional<Placeholder> placeholder;  // when one
};

struct ParsedTemplate {
  TemplateForm form = TemplateForm::kPlain;
  std::vector<TemplatePiece> pieces;
  std::u16string text;  // as given
};

ParsedTemplate ParseTemplate(std::u16string_view text);

// One value of the argument list of a write.
struct ArgumentSlot {
  ValueKind kind = ValueKind::kWideString;
  bool used = false;  // false for a value that the library reads and does not format (a skipped insert number)
  bool is64 = false;  // read as 64 bits, whatever its kind
};

// The values that the library reads from the argument list of a write of
// this template, in list order, as its own analysis and formatting rules
// decide: for numbered inserts value i is mostly insert i + 1 (a '*' in an
// insert's format reads one more), for printf conversions the values of the
// conversions of the placeholder list in order.
std::vector<ArgumentSlot> ArgumentSlots(const ParsedTemplate &parsed);

// The text of an event: parameter k stands for insert k + 1, or for the
// (k + 1)-th printf conversion. A placeholder without a parameter stays as it
// is written.
std::u16string RebuildText(const ParsedTemplate &parsed, const std::vector<std::u16string> &params);
// The same appended to out.
void AppendRebuiltText(std::u16string &out, const ParsedTemplate &parsed, const std::vector<std::u16string> &params);
std::u16string RebuildText(std::u16string_view templateText, const std::vector<std::u16string> &params);

// The text of an event whose message number has no template.
std::u16string TextWithoutTemplate(int64_t messageId, const std::vector<std::u16string> &params);

}  // namespace kelmlog
