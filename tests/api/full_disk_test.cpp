// A database on a full file system, made with a file size limit in a child
// process (POSIX: RLIMIT_FSIZE, SIGXFSZ ignored): once the database cannot
// grow, writes fail with a code of their own and store nothing, nothing
// stored before is lost, and once there is room again writes succeed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reliability.h"

namespace kelm::test {
namespace {

using FullDisk = ReliabilityTest;

TEST_F(FullDisk, WritesFailWithACodeLoseNothingAndWorkAgainWithRoom) {
  if (OnWindowsBuild()) GTEST_SKIP() << "Windows has no file size limit for a process to stand for a full disk";
  Worker &w = Start("fulldisk", 0, 0, 30);
  ASSERT_EQ(Finish(w, 300), 0);
  ASSERT_TRUE(w.Logged("room"));

  // What the writes answered before the limit, while it held and after it.
  std::vector<int> stored;
  std::map<int, int> failures;  // code -> count
  int phase = 0, okWhileFull = 0, okAfter = 0;
  for (const std::string &line : w.Lines()) {
    if (line.rfind("limited ", 0) == 0) phase = 1;
    if (line == "room") phase = 2;
    int seq = 0, code = 0;
    if (std::sscanf(line.c_str(), "ok %d", &seq) == 1) {
      stored.push_back(seq);
      okWhileFull += phase == 1;
      okAfter += phase == 2;
    } else if (std::sscanf(line.c_str(), "full %d %d", &seq, &code) == 2) {
      EXPECT_EQ(phase, 1) << line;
      ++failures[code];
    }
  }
  ASSERT_FALSE(failures.empty()) << "the database never became full";
  for (const auto &entry : failures)
    EXPECT_TRUE(entry.first == EDBERR_INSERTEVENT_FAILED || entry.first == EDBERR_INSERTPARAM_FAILED ||
                entry.first == EDBERR_GETTYPEID_FAILED || entry.first == EDBERR_UNSPECIFIED)
        << "code " << entry.first;
  EXPECT_EQ(okAfter, 30);

  EvtLogContext *c = Open(100);
  ASSERT_NE(c, nullptr);
  const Findings f = Inspect(c);
  EXPECT_EQ(f.integrity, "ok");
  for (const std::string &d : f.damaged) ADD_FAILURE() << d;
  // Exactly the writes that answered 0 are there.
  std::set<EventKey> expected;
  for (int seq : stored) expected.insert({"f0", seq});
  std::set<EventKey> there;
  for (const auto &entry : f.events) there.insert(entry.first);
  EXPECT_EQ(there, expected);

  std::string codes;
  for (const auto &entry : failures) codes += " " + std::to_string(entry.second) + " x " + std::to_string(entry.first);
  std::printf("full disk: %zu events stored (%d while the file system was full), failed writes:%s, %zu found\n",
              stored.size(), okWhileFull, codes.c_str(), there.size());
}

}  // namespace
}  // namespace kelm::test
