// kelmlog run as a process on templates whose values the library reads
// otherwise than they look: a size prefix that is none (%Ld), a '*' width, an
// insert format without a conversion, a 64-bit printf read of a
// pointer-sized slot, and templates of the printf path, where the library
// formats the placeholder list ("Progress 100%" lists %X, "%2 of %3" lists
// empty|%2|%3|). The stored parameters are those that the library's own
// formatting gives for the values (InsertArguments.StoredValuesOfTheListedKinds
// holds the same values against the formatters).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelmlog_folder.h"
#include "support/string_module.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

constexpr bool k64BitPointers = sizeof(void *) == 8;

// The templates, as messages of the scheduler (source 6) in the case's folder.
const StringList kTemplates = {
    {1, u"Count %1!Ld! then %2"},
    {2, u"Width %1!*d! then %2"},
    {3, u"%1!f! and %2"},
    {4, u"%1!lld! and %2"},
    {5, u"Progress 100%"},
    {6, u"%2 of %3"},
};

struct DriftCase {
  const char *message;
  std::vector<std::string> inserts;
  std::vector<std::string> params;  // as stored
  const char *warning;              // on standard error, or null for none
};

const DriftCase kCases[] = {
    {"1", {"-5", "next"}, {"-5", "next"}, nullptr},
    {"2", {"6", "42", "next"}, {"    42", "next"}, nullptr},
    {"3", {"x"}, {"f", "x"}, nullptr},
    {"4", {"-5", "next"}, {k64BitPointers ? "-5" : "4294967291", "next"}, nullptr},
    {"5", {"255"}, {"FF"}, nullptr},
    {"5", {}, {"0"}, "no value for insert 1"},
    {"6", {"a", "b"}, {"empty", "", ""}, "takes 0 insert value(s); the other 2 are left out"},
};

TEST(KelmlogDrift, StoresWhatTheLibrarysFormattingGives) {
  KelmlogFolder folder;
  ASSERT_TRUE(WriteStringModule((folder.path() / "kelmschedmsg.dll").u16string(), kTemplates));
  for (const auto &c : kCases) {
    std::vector<std::string> args = {"write", "-s", "6", "-t", "1", "-a", "1", "-m", c.message};
    args.insert(args.end(), c.inserts.begin(), c.inserts.end());
    const RunResult r = folder.Run(args);
    ASSERT_EQ(r.status, 0) << "message " << c.message << ": " << r.err;
    if (c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << "message " << c.message << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, "") << "message " << c.message;
    }
  }
  const RunResult shown = folder.Run({"show", "-o", "json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto lines = Lines(shown.out);
  ASSERT_EQ(lines.size(), std::size(kCases)) << shown.out;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Json::parse(lines[i])["params"], Json(kCases[i].params)) << "message " << kCases[i].message;
}

// A value that the library reads as 32 bits is refused beyond them, before
// anything is opened.
TEST(KelmlogDrift, RefusesWhatTheLibraryCannotRead) {
  KelmlogFolder folder;
  ASSERT_TRUE(WriteStringModule((folder.path() / "kelmschedmsg.dll").u16string(), kTemplates));
  const RunResult r = folder.Run({"write", "-s", "6", "-t", "1", "-a", "1", "-m", "1", "4294967301", "next"});
  EXPECT_EQ(r.status, 65) << r.err;
  EXPECT_NE(r.err.find("32-bit number"), std::string::npos) << r.err;
  // The values are checked before the event log is opened.
  EXPECT_FALSE(fs::exists(folder.db()));
}

}  // namespace
}  // namespace kelm::test
