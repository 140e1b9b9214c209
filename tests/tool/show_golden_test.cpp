// show's output, byte for byte, in every format, on events of every shape
// that the formatting has to get right: texts rebuilt from templates of both
// notations and without one, missing parameters and type rows, NULL values,
// control characters, line breaks, quotation marks, text beyond ASCII, a
// lone surrogate and bytes that are no UTF-8, ids of seven digits, events of
// one second; nothing on standard error. The expected output is
// tests/data/show_golden.txt; with KELM_WRITE_GOLDEN set the case writes
// that file instead (after a change of the output that is meant).
#include <gtest/gtest.h>

#include <cstdlib>

#include "kelmlog_folder.h"
#include "platform/files.h"
#include "common/text.h"

namespace kelm::test {
namespace {

class ShowGolden : public KelmlogCase {
 protected:
  void SetUp() override {
    Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "seed"});
    Sql("delete from Events; delete from Params; delete from Types;"
        "insert into Types (TypeId, SourceId, Name) values (100, 1, 7), (101, 6, -3);"
        "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) values"
        " (1, 1, 100, 1, 1700000000, 3), (2, 1, 999, 2, 1700000000, 2), (3, 5, 100, 3, 1699990000, 1),"
        " (4, 6, 101, 1, 1710000000, 99), (5, 77, 100, 4, 1720000000, 1), (6, 0, 100, 1, 1730000000, 1),"
        " (1234567, 2, 100, 2, 1740000000, 7), (8, 1, 100, 2, 1750000000, 8), (9, 1, 101, 1, 1760000000, 14),"
        " (10, 1, 100, 1, 1700000000, 2);");
    Sql("insert into Params (ParamId, EventId, SortNumber, Value) values"
        " (1, 1, 0, 'Trojan \"x\"'), (2, 1, 1, 'C:\\dir\\a,b.exe'),"
        " (3, 2, 2, '3'), (4, 2, 0, 'C:\\'), (5, 2, 1, '12'),"
        " (6, 3, 0, 'a' || char(1) || 'b' || char(9) || 'c' || char(10) || 'd' || char(13) || char(10) || 'e' ||"
        "   char(127) || 'f' || char(13) || 'g'),"
        " (7, 4, 0, 'é ü ß'), (8, 4, 1, '😀 |'), (9, 4, 2, ''),"
        " (10, 5, 0, 'x' || char(55296) || 'y'), (11, 5, 1, cast(x'ff41c3' as text)),"
        " (12, 6, 0, 'back\\slash/'), (13, 1234567, 1, 'second'), (14, 1234567, 1, 'third'), (15, 1234567, 0, NULL),"
        " (16, 8, 0, 'file.txt'), (17, 8, 1, '5'), (18, 9, 0, '100%');");
  }

  // Each run of show with its output, one after the other.
  std::string Runs(const std::vector<std::vector<std::string>> &runs) {
    std::string all;
    for (const auto &args : runs) {
      std::vector<std::string> command = {"show"};
      command.insert(command.end(), args.begin(), args.end());
      std::string line = "== show";
      for (const auto &arg : args) line += " " + arg;
      const RunResult r = folder.Run(command);
      EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
      EXPECT_EQ(r.err, "") << line;
      all += line + "\n" + r.rawOut;
    }
    return all;
  }
};

const std::vector<std::vector<std::string>> kRuns = {
    {"--utc"},
    {"--utc", "-o", "json"},
    {"--utc", "-o", "csv"},
    {"--utc", "-o", "json", "--fields", "text,params,source_name,action,id"},
    {"--utc", "-o", "csv", "--fields", "source_name,date,params"},
    {"--utc", "-r", "-n", "4"},
    {"--utc", "-n", "3", "-o", "json"},
    {"--utc", "--grep", "Threat|message", "-o", "csv"},
    {"--utc", "-o", "json", "--fields", "id,text,id"},
    {"--utc", "-o", "csv", "--fields", "id,text,id"},
    // Enough events found inside a page.
    {"--utc", "--grep", "Scan|File", "-n", "2"},
    {"--utc", "-p", "warning", "-o", "csv", "--fields", "id,type,type_name"},
    {"--utc", "-t", "information", "-t", "4"},
};

TEST_F(ShowGolden, EveryFormatAsBefore) {
  const char *data = std::getenv("KELM_TEST_DATA");
  ASSERT_NE(data, nullptr) << "KELM_TEST_DATA names tests/data (ctest sets it)";
  const std::u16string golden = Utf8ToUtf16(std::string(data) + "/show_golden.txt");
  const std::string indexed = Runs(kRuns);
  if (std::getenv("KELM_WRITE_GOLDEN")) {
    std::ofstream(fs::path(golden), std::ios::binary | std::ios::trunc) << indexed;
    GTEST_SKIP() << "wrote the expected output";
  }
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(golden.c_str(), expected));
  EXPECT_EQ(indexed, expected);
  // Without the indexes show reads the selection as one statement: the
  // same output.
  Sql("drop index EventsByDate; drop index ParamsByEvent;");
  EXPECT_EQ(Runs(kRuns), expected);
}

}  // namespace
}  // namespace kelm::test
