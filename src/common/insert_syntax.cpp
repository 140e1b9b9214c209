#include "common/insert_syntax.h"

namespace kelm {
namespace {

bool IsDigit(WChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

InsertScan ScanInsert(const WChar *percent) {
  InsertScan insert;
  const WChar *p = percent + 1;
  if (*p < u'1' || *p > u'9') return insert;
  insert.number = *p++ - u'0';
  insert.digits = 1;
  if (IsDigit(*p)) {
    insert.number = insert.number * 10 + (*p++ - u'0');
    insert.digits = 2;
  }
  if (*p != u'!') return insert;
  const WChar *close = WFindChar(p + 1, u'!');
  if (!close) {
    insert.format = InsertFormatKind::kUnclosed;
    return insert;
  }
  insert.formatLength = static_cast<size_t>(close - (p + 1));
  insert.format =
      insert.formatLength > kMaxInsertFormatChars ? InsertFormatKind::kTooLong : InsertFormatKind::kValid;
  return insert;
}

}  // namespace kelm
