// show on a terminal, as a reader of logs expects it: through the pager that
// the environment names (less by default, quitting at once when the output
// fits the screen and keeping its colours), straight with --no-pager and
// with a pager named empty or cat. (Output that is no terminal: see
// KelmlogSelection.NoPagerOrColourWhenPiped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog_folder.h"
#include "support/environment.h"
#include "support/terminal_run.h"

namespace kelm::test {
namespace {

// Long enough for any machine; a pager that waits for a key never ends.
constexpr int kPatienceSeconds = 60;

bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && fs::exists(fs::path(dirs.substr(start, end - start)) / program)) return true;
    start = end + 1;
  }
  return false;
}

class KelmlogPager : public KelmlogCase {
 protected:
  void SetUp() override {
    if (!HasPseudoTerminals()) GTEST_SKIP() << "no pseudo-terminal on this platform";
    Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "alpha"});
    Write({"-s", "2", "-t", "2", "-a", "1", "-m", "2", "beta"});
  }

  // show with these arguments on a terminal of its own.
  std::optional<TerminalRun> OnTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), "show");
    return RunOnTerminal(Utf8(folder.program()), folder.WithLocations(args), kPatienceSeconds);
  }

  // A pager's command that writes its environment to NAME.env and passes
  // its input on to the terminal.
  std::string Recorder(const std::string &name) const {
    return "env > '" + Utf8(Record(name)) + "'; exec cat";
  }
  fs::path Record(const std::string &name) const { return folder.Output(name + ".env"); }

  // The value of a variable that the recorder NAME saw; nullopt for none.
  std::optional<std::string> Seen(const std::string &name, const std::string &variable) const {
    for (const auto &line : Lines(ReadText(Record(name))))
      if (line.rfind(variable + "=", 0) == 0) return line.substr(variable.size() + 1);
    return std::nullopt;
  }

  // The variables that choose the pager and its terminal, as a test sets
  // them; every one unset first.
  ScopedVariable term_{"TERM", "xterm"};
  ScopedVariable noColour_{"NO_COLOR", std::nullopt};
  ScopedVariable less_{"LESS", std::nullopt};
  ScopedVariable lessCharset_{"LESSCHARSET", std::nullopt};
  std::optional<ScopedVariable> pager_, kelmlogPager_;
};

const char *const kTexts[] = {"Scan of alpha started.", "Guard stopped by user beta."};

void ExpectBothEvents(const TerminalRun &run) {
  for (const char *text : kTexts) EXPECT_NE(run.shown.find(text), std::string::npos) << text << "\n" << run.shown;
}

// less as the environment leaves it: a short output ends the pager at once,
// without a key, and the warning's line keeps its yellow.
TEST_F(KelmlogPager, LessQuitsAtOnceOnAShortOutput) {
  if (!OnPath("less")) GTEST_SKIP() << "no less on the PATH";
  pager_.emplace("PAGER", std::nullopt);
  kelmlogPager_.emplace("KELMLOG_PAGER", std::nullopt);
  const auto run = OnTerminal({"-n", "2"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->ended) << "the pager waited for a key:\n" << run->shown;
  EXPECT_EQ(run->status, 0);
  ExpectBothEvents(*run);
  EXPECT_NE(run->shown.find("\x1b[33m"), std::string::npos) << "no colour:\n" << run->shown;
}

// Which pager runs, and what its environment holds.
TEST_F(KelmlogPager, ThePagerThatTheEnvironmentNames) {
  struct Case {
    const char *name;
    std::optional<std::string> pager, kelmlogPager;  // "@NAME": the recorder NAME
    std::vector<std::string> args;
    const char *ran;  // the recorder that ran; null for none
  };
  const Case cases[] = {
      {"PAGER", "@pager", std::nullopt, {"-n", "2"}, "pager"},
      {"PAGER without a count", "@pager", std::nullopt, {}, "pager"},
      {"KELMLOG_PAGER first", "@pager", "@kelmlog", {"-n", "2"}, "kelmlog"},
      {"KELMLOG_PAGER empty", "@pager", "", {"-n", "2"}, nullptr},
      {"PAGER empty", "", std::nullopt, {"-n", "2"}, nullptr},
      {"--no-pager", "@pager", std::nullopt, {"-n", "2", "--no-pager"}, nullptr},
  };
  const auto value = [&](const std::optional<std::string> &v) -> std::optional<std::string> {
    if (v && !v->empty() && (*v)[0] == '@') return Recorder(v->substr(1));
    return v;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Record("pager"));
    fs::remove(Record("kelmlog"));
    pager_.reset();
    kelmlogPager_.reset();
    pager_.emplace("PAGER", value(c.pager));
    kelmlogPager_.emplace("KELMLOG_PAGER", value(c.kelmlogPager));
    const auto run = OnTerminal(c.args);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->ended) << run->shown;
    EXPECT_EQ(run->status, 0) << run->shown;
    ExpectBothEvents(*run);
    for (const char *recorder : {"pager", "kelmlog"}) {
      const bool ran = c.ran && std::string(c.ran) == recorder;
      EXPECT_EQ(fs::exists(Record(recorder)), ran) << recorder;
    }
    if (!c.ran) continue;
    EXPECT_EQ(Seen(c.ran, "LESS"), "FRX");
    EXPECT_EQ(Seen(c.ran, "LESSCHARSET"), "utf-8");
  }
}

// A LESS of the user's own is the pager's as it is.
TEST_F(KelmlogPager, ALessOfTheUsersOwnStays) {
  pager_.emplace("PAGER", Recorder("pager"));
  kelmlogPager_.emplace("KELMLOG_PAGER", std::nullopt);
  ScopedVariable less("LESS", "-S");
  ScopedVariable charset("LESSCHARSET", "latin1");
  const auto run = OnTerminal({"-n", "2"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->ended) << run->shown;
  EXPECT_EQ(Seen("pager", "LESS"), "-S");
  EXPECT_EQ(Seen("pager", "LESSCHARSET"), "latin1");
}

// PAGER=cat means no pager: no cat runs (one of the test's own, first on
// the PATH, would say so).
TEST_F(KelmlogPager, CatIsNoPager) {
  const fs::path bin = folder.Output("bin");
  fs::create_directories(bin);
  {
    std::ofstream cat(bin / "cat");
    cat << "#!/bin/sh\nenv > '" << Utf8(Record("cat")) << "'\nexec /bin/cat \"$@\"\n";
  }
  fs::permissions(bin / "cat", fs::perms::owner_all);
  const char *path = std::getenv("PATH");
  ScopedVariable withCat("PATH", Utf8(bin) + ":" + (path ? path : "/usr/bin:/bin"));
  pager_.emplace("PAGER", " cat ");
  kelmlogPager_.emplace("KELMLOG_PAGER", std::nullopt);
  const auto run = OnTerminal({"-n", "2"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->ended) << run->shown;
  ExpectBothEvents(*run);
  EXPECT_FALSE(fs::exists(Record("cat")));
}

// Ctrl-C and Ctrl-\ on the terminal reach every process of its group: they
// are the pager's, and kelmlog goes on until the pager ends, which then has
// had all of the output.
TEST_F(KelmlogPager, AnInterruptIsThePagers) {
  pager_.emplace("PAGER", "trap '' INT QUIT; kill -INT 0; kill -QUIT 0; exec cat");
  kelmlogPager_.emplace("KELMLOG_PAGER", std::nullopt);
  const auto run = OnTerminal({"-n", "2"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->ended) << run->shown;
  EXPECT_EQ(run->status, 0) << "ended by the interrupt";
  ExpectBothEvents(*run);
}

}  // namespace
}  // namespace kelm::test
