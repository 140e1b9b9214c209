// Message-source descriptions, read by the library's rules.
#include <gtest/gtest.h>

#include "kelmlog/catalog/message_catalog.h"

namespace kelmlog {
namespace {

TEST(ModuleFileOfDescription, Table) {
  struct Case {
    const char16_t *description;
    const char16_t *file;  // null: no module
  };
  const Case cases[] = {
      {u"EventViewer;evviewres.dll;245;", u"evviewres.dll"},
      {u"Scanner;#DEF_SCAN_RES;0;", u"#DEF_SCAN_RES"},
      {u"A;b.dll;1;extra;fields;", u"b.dll"},
      {u"A;b.dll;;", u"b.dll"},    // no digits read as 0
      {u"A;b.dll; +7;", u"b.dll"},
      {u"A;b.dll;7", nullptr},      // the number is not ended by ';'
      {u"A;b.dll;-1;", nullptr},
      {u";b.dll;1;", nullptr},
      {u"A;;1;", nullptr},
      {u"", nullptr},
      {u"A;b.dll", nullptr},
  };
  for (const auto &c : cases) {
    const auto file = ModuleFileOfDescription(c.description);
    const std::u16string description = c.description;
    if (c.file) {
      ASSERT_TRUE(file.has_value()) << std::string(description.begin(), description.end());
      EXPECT_EQ(*file, c.file);
    } else {
      EXPECT_FALSE(file.has_value()) << std::string(description.begin(), description.end());
    }
  }
}

}  // namespace
}  // namespace kelmlog
