/*
 * Splits a message template into literal pieces and placeholders, and puts an event's parameters
 * back in their places. The form of the template is decided first and picks the parser: inserts
 * such as %1!d! carry their own number, while printf conversions are counted from left to right.
 * Both parsers classify formats through ConversionKind and fill the same list of pieces, so the
 * code that lists the arguments or rebuilds the text does not depend on the form. Placeholder
 * numbers start at 1 and parameter indexes at 0, hence the subtraction wherever one becomes the
 * other.
 */
#include "template_text.h"

#include "write/placeholders.h"

namespace kelmlog {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// As the library decides it: numbered inserts when its primary analysis
// finds any, printf conversions otherwise.
TemplateForm FormOf(std::u16string_view text) {
  if (text.find(u'%') == std::u16string_view::npos) return TemplateForm::kPlain;
  // The analysis takes a bare pointer, and a view need not end in a null character, so it gets a
  // copy that does.
  const std::u16string whole(text);
  kelm::WChar list[kelm::kPlaceholderListChars] = {};
  kelm::PrimaryPlaceholders(whole.c_str(), list, kelm::kPlaceholderListChars);
  return list[0] ? TemplateForm::kInserts : TemplateForm::kPrintf;
}

// Text next to a literal piece joins it, so "100%% done" ends as the single piece "100% done"
// although the parser hands it over in three parts. Empty text adds no piece.
void AppendLiteral(ParsedTemplate &parsed, std::u16string_view text) {
  if (text.empty()) return;
  if (!parsed.pieces.empty() && !parsed.pieces.back().placeholder) {
    parsed.pieces.back().literal += text;
    return;
  }
  parsed.pieces.push_back({std::u16string(text), std::nullopt});
}

void AppendPlaceholder(ParsedTemplate &parsed, Placeholder placeholder) {
  parsed.pieces.push_back({std::u16string(), std::move(placeholder)});
}

// The kind of an insert's "!fmt!" format; a plain insert is a wide string.
ValueKind InsertKind(std::u16string_view format) {
  if (format.empty()) return ValueKind::kWideString;
  size_t length = 0;
  auto kind = ConversionKind(format, length);
  // The conversion must take up the whole format: "d" gives a 32-bit integer, but in "dx" it ends
  // after one of two characters, so the insert counts as a wide string.
  return kind && length == format.size() ? *kind : ValueKind::kWideString;
}

// Numbered inserts, with the escapes of the message formatter: %% is a
// percent sign, %n a line break, %0 ends the text, and any other character
// after a '%' stands for itself.
void ParseInserts(std::u16string_view text, ParsedTemplate &parsed) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t percent = text.find(u'%', i);
    if (percent == std::u16string_view::npos) {
      AppendLiteral(parsed, text.substr(i));
      return;
    }
    AppendLiteral(parsed, text.substr(i, percent - i));
    if (percent + 1 >= text.size()) {
      AppendLiteral(parsed, u"%");
      return;
    }
    const char16_t next = text[percent + 1];
    if (next >= u'1' && next <= u'9') {
      size_t end = percent + 2;
      int number = next - u'0';
      // At most two digits belong to the number: %123 is insert 12 followed by the literal 3.
      if (end < text.size() && IsDigit(text[end])) number = number * 10 + (text[end++] - u'0');
      std::u16string_view format;
      if (end < text.size() && text[end] == u'!') {
        const size_t close = text.find(u'!', end + 1);
        // Without a closing '!' the opening one is ordinary text: "%1!" is insert 1 and then "!".
        if (close != std::u16string_view::npos) {
          format = text.substr(end + 1, close - end - 1);
          end = close + 1;
        }
      }
      AppendPlaceholder(parsed, {std::u16string(text.substr(percent, end - percent)), number, InsertKind(format)});
      i = end;
      continue;
    }
    if (next == u'0') return;
    AppendLiteral(parsed, next == u'n' ? std::u16string_view(u"\n") : text.substr(percent + 1, 1));
    i = percent + 2;
  }
}

// printf conversions, numbered by position; %% is a percent sign and a '%'
// that starts no conversion stays as it is.
void ParsePrintf(std::u16string_view text, ParsedTemplate &parsed) {
  int position = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t percent = text.find(u'%', i);
    if (percent == std::u16string_view::npos) {
      AppendLiteral(parsed, text.substr(i));
      return;
    }
    AppendLiteral(parsed, text.substr(i, percent - i));
    if (percent + 1 < text.size() && text[percent + 1] == u'%') {
      AppendLiteral(parsed, u"%");
      i = percent + 2;
      continue;
    }
    size_t length = 0;
    const auto kind = ConversionKind(text.substr(percent + 1), length);
    if (!kind) {
      AppendLiteral(parsed, u"%");
      // Only the percent sign is consumed, and the rest is scanned again: "%5%d" gives the literal
      // "%5" and then placeholder 1.
      i = percent + 1;
      continue;
    }
    // The length leaves out the percent sign, hence the + 1: for "%-5d" it is 3, and four
    // characters are kept as written.
    AppendPlaceholder(parsed, {std::u16string(text.substr(percent, length + 1)), ++position, *kind});
    i = percent + 1 + length;
  }
}

// Length modifiers, longest first so that "ll" wins over "l".
enum class Length { kNone, kShort, kLong, kLong64, kPointer };

Length ReadLength(std::u16string_view directive, size_t &i) {
  auto starts = [&](std::u16string_view prefix) { return directive.substr(i, prefix.size()) == prefix; };
  struct Modifier {
    std::u16string_view text;
    Length length;
  };
  // The order matters for "I" as well: if it came before "I64", %I64d would leave the 6 to be read
  // as the conversion.
  static const Modifier kModifiers[] = {
      {u"I64", Length::kLong64}, {u"I32", Length::kNone}, {u"ll", Length::kLong64}, {u"hh", Length::kShort},
      {u"I", Length::kPointer},  {u"z", Length::kPointer}, {u"t", Length::kPointer}, {u"j", Length::kLong64},
      {u"h", Length::kShort},    {u"l", Length::kLong},    {u"w", Length::kLong},    {u"L", Length::kLong64},
  };
  for (const auto &m : kModifiers) {
    if (starts(m.text)) {
      i += m.text.size();
      return m.length;
    }
  }
  return Length::kNone;
}

std::optional<ValueKind> KindOf(char16_t conversion, Length length) {
  switch (conversion) {
    case u's':  // a wide string in wide printf, unless 'h' makes it narrow
      return length == Length::kShort ? ValueKind::kNarrowString : ValueKind::kWideString;
    case u'S':  // the other width: narrow, unless 'l' or 'w' makes it wide
      return length == Length::kLong ? ValueKind::kWideString : ValueKind::kNarrowString;
    case u'c':
    case u'C':
      return ValueKind::kCharacter;
    case u'd': case u'i': case u'o': case u'u': case u'x': case u'X':
      if (length == Length::kLong64) return ValueKind::kInteger64;
      if (length == Length::kPointer) return ValueKind::kPointerSized;
      // Short and long integers end here too: a short one is promoted to int when passed, and a
      // long has 32 bits on Windows.
      return ValueKind::kInteger32;
    case u'p':
      return ValueKind::kPointerSized;
    case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
      return ValueKind::kFloat;
    // This conversion prints nothing: printf stores the number of characters written so far
    // through the pointer it is given.
    case u'n':
      return ValueKind::kWriteBack;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Reads flags, width, precision, length modifier and conversion letter in that order, from just
// after the percent sign. For "-08.3lld" it returns a 64-bit integer and sets length to 8. When no
// conversion is found, length keeps the caller's value.
std::optional<ValueKind> ConversionKind(std::u16string_view directive, size_t &length) {
  size_t i = 0;
  while (i < directive.size() && std::u16string_view(u"-+ #0").find(directive[i]) != std::u16string_view::npos) ++i;
  while (i < directive.size() && IsDigit(directive[i])) ++i;
  if (i < directive.size() && directive[i] == u'.') {
    ++i;
    while (i < directive.size() && IsDigit(directive[i])) ++i;
  }
  const Length lengthModifier = ReadLength(directive, i);
  if (i >= directive.size()) return std::nullopt;
  auto kind = KindOf(directive[i], lengthModifier);
  if (kind) length = i + 1;
  return kind;
}

ParsedTemplate ParseTemplate(std::u16string_view text) {
  ParsedTemplate parsed;
  parsed.form = FormOf(text);
  switch (parsed.form) {
    case TemplateForm::kPlain: AppendLiteral(parsed, text); break;
    case TemplateForm::kInserts: ParseInserts(text, parsed); break;
    case TemplateForm::kPrintf: ParsePrintf(text, parsed); break;
  }
  return parsed;
}

std::vector<ArgumentSlot> ArgumentSlots(const ParsedTemplate &parsed) {
  std::vector<ArgumentSlot> slots;
  for (const auto &piece : parsed.pieces) {
    if (!piece.placeholder) continue;
    const auto index = static_cast<size_t>(piece.placeholder->number - 1);
    // Inserts may come in any order and skip numbers: a template with %3 and then %1 grows the
    // list to three slots at once, and the second is left as resize made it.
    if (slots.size() <= index) slots.resize(index + 1);
    // The first use of an insert decides what it takes.
    if (!slots[index].used) slots[index] = {piece.placeholder->kind, true};
  }
  return slots;
}

std::u16string RebuildText(const ParsedTemplate &parsed, const std::vector<std::u16string> &params) {
  std::u16string text;
  for (const auto &piece : parsed.pieces) {
    if (!piece.placeholder) {
      text += piece.literal;
      continue;
    }
    const auto index = static_cast<size_t>(piece.placeholder->number - 1);
    // The parameter goes in as the text it is, without applying the placeholder's width or
    // precision. One that the event lacks shows as the template wrote it: "x %1 %2" with the
    // single parameter "a" becomes "x a %2".
    text += index < params.size() ? params[index] : piece.placeholder->written;
  }
  return text;
}

std::u16string RebuildText(std::u16string_view templateText, const std::vector<std::u16string> &params) {
  return RebuildText(ParseTemplate(templateText), params);
}

std::u16string TextWithoutTemplate(int64_t messageId, const std::vector<std::u16string> &params) {
  std::string head = "message " + std::to_string(messageId);
  // The head is plain ASCII, so each char widens to the same UTF-16 character.
  std::u16string text(head.begin(), head.end());
  for (size_t k = 0; k < params.size(); ++k) {
    // Message 12 with the parameters a and b reads "message 12, parameters: a, b"; without
    // parameters only "message 12" remains.
    text += k == 0 ? u", parameters: " : u", ";
    text += params[k];
  }
  return text;
}

}  // namespace kelmlog
