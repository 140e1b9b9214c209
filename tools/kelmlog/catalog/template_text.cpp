/*
 * Splits a template into literal and placeholder pieces and joins them again with an event's
 * parameters. ParseTemplate picks one notation for the whole text and runs the matching parser;
 * AppendRebuiltText then walks the pieces in order. ArgumentSlots does not use the pieces: it
 * hands the untouched text to the library's own analysis, which is why ParsedTemplate keeps that
 * text.
 */
#include "kelmlog/catalog/template_text.h"

#include "common/insert_syntax.h"
#include "platform/insert_format.h"
#include "write/insert_arguments.h"
#include "write/placeholders.h"

namespace kelmlog {
namespace {

// As the library decides it: numbered inserts when its primary analysis
// finds any, printf conversions otherwise.
TemplateForm FormOf(std::u16string_view text) {
  if (text.find(u'%') == std::u16string_view::npos) return TemplateForm::kPlain;
  const std::u16string whole(text);
  kelm::WChar list[kelm::kPlaceholderListChars] = {};
  kelm::PrimaryPlaceholders(whole.c_str(), list, kelm::kPlaceholderListChars);
  // One insert decides for the whole text: "%1 of %d" is kInserts, and ParseInserts then turns its
  // %d into a plain d.
  return list[0] ? TemplateForm::kInserts : TemplateForm::kPrintf;
}

void AppendLiteral(ParsedTemplate &parsed, std::u16string_view text) {
  if (text.empty()) return;
  // Adjoining literals are merged, so text cut up by escapes still ends as a single piece.
  if (!parsed.pieces.empty() && !parsed.pieces.back().placeholder) {
    parsed.pieces.back().literal += text;
    return;
  }
  parsed.pieces.push_back({std::u16string(text), std::nullopt});
}

void AppendPlaceholder(ParsedTemplate &parsed, Placeholder placeholder) {
  parsed.pieces.push_back({std::u16string(), std::move(placeholder)});
}

// Numbered inserts, with the escapes of the message formatter: %% is a
// percent sign, %n a line break, %0 ends the text, and any other character
// after a '%' stands for itself. An insert whose format the formatter does
// not take (unclosed, or longer than 30 characters) is its number alone, and
// the format stays as text.
void ParseInserts(const std::u16string &whole, ParsedTemplate &parsed) {
  // ScanInsert gets a bare pointer into the text without a length, so whole has to be a
  // null-terminated string; the view shares its positions.
  const std::u16string_view text(whole);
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
    const kelm::InsertScan insert = kelm::ScanInsert(whole.c_str() + percent);
    if (insert.number) {
      // For "%1!d! left" the placeholder is "%1!d!"; for the unclosed "%1!d" it is "%1", and "!d"
      // is read on as literal text.
      const size_t length = insert.Valid() ? insert.Length() : 1 + insert.digits;
      AppendPlaceholder(parsed, {std::u16string(text.substr(percent, length)), insert.number});
      i = percent + length;
      continue;
    }
    // Whatever follows %0 is dropped, placeholders included.
    if (next == u'0') return;
    AppendLiteral(parsed, next == u'n' ? std::u16string_view(u"\n") : text.substr(percent + 1, 1));
    // Both characters are passed over, so "%%1" gives a percent sign and the digit 1, not insert
    // 1.
    i = percent + 2;
  }
}

// Literal text of a printf template: "%%" is a percent sign.
void AppendPrintfLiteral(ParsedTemplate &parsed, std::u16string_view text) {
  std::u16string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    literal += text[i];
    // The second sign of a pair is skipped: "100%%" becomes "100%", while a lone '%' is kept.
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') ++i;
  }
  AppendLiteral(parsed, literal);
}

// printf conversions, numbered by position, where the library's printf finds
// them; a directive that converts nothing stays as it is written.
void ParsePrintf(std::u16string_view text, ParsedTemplate &parsed) {
  const std::u16string whole(text);
  int position = 0;
  size_t i = 0;
  // The directives have to come in ascending order without overlap, as the literal between two of
  // them is cut out by d.start - i. "%s took %d ms" gives placeholder 1, " took ", placeholder 2
  // from offset 8, and " ms".
  for (const auto &d : kelm::platform::PrintfDirectives(whole.c_str())) {
    AppendPrintfLiteral(parsed, text.substr(i, d.start - i));
    const std::u16string written(text.substr(d.start, d.length));
    if (d.converts)
      AppendPlaceholder(parsed, {written, ++position});
    else
      AppendLiteral(parsed, written);
    i = d.start + d.length;
  }
  AppendPrintfLiteral(parsed, text.substr(i));
}

ValueKind KindOf(kelm::platform::ArgumentUse use) {
  using kelm::platform::ArgumentUse;
  switch (use) {
    case ArgumentUse::kNarrowText: return ValueKind::kNarrowString;
    case ArgumentUse::kInteger32: return ValueKind::kInteger32;
    case ArgumentUse::kInteger64: return ValueKind::kInteger64;
    case ArgumentUse::kPointerSized: return ValueKind::kPointerSized;
    case ArgumentUse::kCharacter: return ValueKind::kCharacter;
    case ArgumentUse::kDouble: return ValueKind::kFloat;
    case ArgumentUse::kCountPointer: return ValueKind::kWriteBack;
    case ArgumentUse::kUnused:
    // An unused value also ends as kWideString; ArgumentSlots marks it with used = false, so kind
    // alone does not tell the two apart.
    case ArgumentUse::kWideText: break;
  }
  return ValueKind::kWideString;
}

}  // namespace

ParsedTemplate ParseTemplate(std::u16string_view text) {
  ParsedTemplate parsed;
  parsed.text = std::u16string(text);
  parsed.form = FormOf(text);
  switch (parsed.form) {
    case TemplateForm::kPlain: AppendLiteral(parsed, text); break;
    // ParseInserts reads the text of the very object it fills, so it may append to pieces but must
    // leave parsed.text alone.
    case TemplateForm::kInserts: ParseInserts(parsed.text, parsed); break;
    case TemplateForm::kPrintf: ParsePrintf(text, parsed); break;
  }
  return parsed;
}

std::vector<ArgumentSlot> ArgumentSlots(const ParsedTemplate &parsed) {
  std::vector<ArgumentSlot> slots;
  for (const auto &read : kelm::InsertArgumentsOfTemplate(parsed.text.c_str()))
    slots.push_back({KindOf(read.use), read.use != kelm::platform::ArgumentUse::kUnused, read.is64});
  return slots;
}

std::u16string RebuildText(const ParsedTemplate &parsed, const std::vector<std::u16string> &params) {
  std::u16string text;
  AppendRebuiltText(text, parsed, params);
  return text;
}

void AppendRebuiltText(std::u16string &out, const ParsedTemplate &parsed, const std::vector<std::u16string> &params) {
  for (const auto &piece : parsed.pieces) {
    if (!piece.placeholder) {
      out += piece.literal;
      continue;
    }
    // Numbers start at 1 in both notations, so the subtraction cannot go below 0. "%2 by %1" with
    // the parameters scan and 4 gives "4 by scan"; with scan alone it gives "%2 by scan".
    const auto index = static_cast<size_t>(piece.placeholder->number - 1);
    out += index < params.size() ? params[index] : piece.placeholder->written;
  }
}

std::u16string RebuildText(std::u16string_view templateText, const std::vector<std::u16string> &params) {
  return RebuildText(ParseTemplate(templateText), params);
}

std::u16string TextWithoutTemplate(int64_t messageId, const std::vector<std::u16string> &params) {
  // Message 42 with the parameters a and b reads "message 42, parameters: a, b"; without
  // parameters it is "message 42". The digits are ASCII, so copying them char by char widens them
  // correctly.
  std::string head = "message " + std::to_string(messageId);
  std::u16string text(head.begin(), head.end());
  for (size_t k = 0; k < params.size(); ++k) {
    text += k == 0 ? u", parameters: " : u", ";
    text += params[k];
  }
  return text;
}

}  // namespace kelmlog
