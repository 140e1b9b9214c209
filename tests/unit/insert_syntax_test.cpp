// The scanner of the insert grammar (%N, %NN, %N!fmt!).
#include "common/insert_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm {
namespace {

// Checks ScanInsert on literal texts. A table compares the fields of each scan, along with its
// Length() and Valid(), and two further tests check where the format starts and that the scan ends
// at the terminator. Narrow turns the ASCII text of a row into a label for failure messages.
std::string Narrow(const WChar *text) { return std::string(text, text + WLength(text)); }

TEST(ScanInsert, ReadsNumberAndFormat) {
  using K = InsertFormatKind;
  const std::u16string format30(30, u'x');
  const std::u16string format31(31, u'x');
  // The tail shows that the length ends at the closing bang: 3 + 30 + 1 = 34.
  const std::u16string at30 = u"%1!" + format30 + u"! after";
  const std::u16string at31 = u"%1!" + format31 + u"! after";
  struct Case {
    const WChar *text;
    int number;
    size_t digits;
    K format;
    size_t formatLength;
    // Counts the percent sign, digits, both bangs and format, so %99!I64u! gives 1 + 2 + 1 + 4 + 1
    // = 9. An unclosed format adds nothing: %1!d gives 2.
    size_t length;
    bool valid;
  };
  const Case cases[] = {
      // Valid forms.
      {u"%1", 1, 1, K::kNone, 0, 2, true},
      {u"%9 rest", 9, 1, K::kNone, 0, 2, true},
      {u"%10", 10, 2, K::kNone, 0, 3, true},
      {u"%123", 12, 2, K::kNone, 0, 3, true},  // at most two digits
      {u"%1!d!", 1, 1, K::kValid, 1, 5, true},
      {u"%99!I64u! x", 99, 2, K::kValid, 4, 9, true},
      {u"%2!!", 2, 1, K::kValid, 0, 4, true},  // an empty format
      {u"%1 !d!", 1, 1, K::kNone, 0, 2, true},
      {u"%1!%%!", 1, 1, K::kValid, 2, 6, true},
      // The 30-character edge.
      {at30.c_str(), 1, 1, K::kValid, 30, 34, true},
      {at31.c_str(), 1, 1, K::kTooLong, 31, 35, false},
      // Malformed forms.
      {u"%1!d", 1, 1, K::kUnclosed, 0, 2, false},
      {u"%12!", 12, 2, K::kUnclosed, 0, 3, false},
      // No insert: the '%' is an escape or ends the text.
      {u"%0", 0, 0, K::kNone, 0, 1, false},
      {u"%s", 0, 0, K::kNone, 0, 1, false},
      {u"%!1!", 0, 0, K::kNone, 0, 1, false},
      {u"%", 0, 0, K::kNone, 0, 1, false},
  };
  for (const auto &c : cases) {
    const InsertScan insert = ScanInsert(c.text);
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(insert.number, c.number);
    EXPECT_EQ(insert.digits, c.digits);
    EXPECT_EQ(insert.format, c.format);
    EXPECT_EQ(insert.formatLength, c.formatLength);
    EXPECT_EQ(insert.Length(), c.length);
    EXPECT_EQ(insert.Valid(), c.valid);
  }
}

TEST(ScanInsert, FormatStartsAfterTheNumberAndItsBang) {
  const WChar text[] = u"%12!-8s!";
  const InsertScan insert = ScanInsert(text);
  // Format needs the text that was scanned; here it points at index 4, and formatLength leaves out
  // the closing bang.
  EXPECT_EQ(std::u16string(insert.Format(text), insert.formatLength), u"-8s");
}

TEST(ScanInsert, StopsAtTheTerminator) {
  // The bang after the terminator would close the format if the scan read on.
  const WChar text[] = {u'%', u'1', u'!', u'd', 0, u'!', 0};
  EXPECT_EQ(ScanInsert(text).format, InsertFormatKind::kUnclosed);
}

}  // namespace
}  // namespace kelm
