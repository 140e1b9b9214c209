// Who may do what with the database: reading needs only the right to read
// the file (the cross-process lock is taken where it can be, and done
// without where it cannot), writing needs the lock and the right to write,
// and a refusal names the place, the reason and what to set. The group
// set-up of doc/access.md, tried with accounts other than the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "kelmevtlog.h"
#include "kelmlog_folder.h"
#include "support/environment.h"
#include "support/special_files.h"

namespace kelm::test {
namespace {

std::string FileBytes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::set<std::string> Names(const fs::path &folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) names.insert(Utf8(entry.path().filename()));
  return names;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kScan = {"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1"};

std::vector<std::string> Scan(const std::string &what) {
  std::vector<std::string> args = kScan;
  args.push_back(what);
  return args;
}

// The reading commands on a database, each of which must succeed and show
// the one event "kept".
void ExpectReadable(const std::function<RunResult(const std::vector<std::string> &)> &run, const char *where) {
  const RunResult show = run({"show", "-o", "json"});
  EXPECT_EQ(show.status, 0) << where << ": " << show.err;
  EXPECT_TRUE(Has(show.out, "Scan of kept started.")) << where << ": " << show.out;
  const RunResult stats = run({"stats"});
  EXPECT_EQ(stats.status, 0) << where << ": " << stats.err;
  EXPECT_TRUE(Has(stats.out, "events       1,")) << where << ": " << stats.out;
  const RunResult count = run({"query", "select count(*) from Events;"});
  EXPECT_EQ(count.status, 0) << where << ": " << count.err;
  EXPECT_EQ(count.out, "1\n") << where;
  const RunResult verify = run({"verify"});
  EXPECT_EQ(verify.status, 0) << where << ": " << verify.err;
  EXPECT_TRUE(Has(verify.out, "integrity    ok")) << where << ": " << verify.out;
}

// A query that would write changes nothing here: without --write kelmlog
// refuses it as a change, and with --write the library cannot write.
void ExpectNoChange(const std::function<RunResult(const std::vector<std::string> &)> &run) {
  const RunResult change = run({"query", "delete from Events;"});
  EXPECT_EQ(change.status, 77) << change.err;
  const RunResult forced = run({"query", "--write", "delete from Events;"});
  EXPECT_NE(forced.status, 0) << forced.out;
}

class KelmlogAccess : public KelmlogCase {
 protected:
  bool windows() const { return fs::exists(folder.path() / "kelmlog.exe"); }
};

// Lock places that the library refuses or cannot use. The reading commands
// read the file all the same and change nothing (no lock file, no journal);
// write and demo are refused, and say where, why and what to set. On
// Windows the lock is a named mutex, which no folder bears on: there the
// same commands simply work.
TEST_F(KelmlogAccess, ReadingNeedsNoLockAndWritingSaysWhyItCannot) {
  struct Place {
    const char *name;
    std::function<std::optional<std::string>(const fs::path &)> lockFolder;  // nullopt: beside the database
    bool databaseInOpenFolder;
    const char *why;
  };
  const Place places[] = {
      {"a lock folder that is not there", [](const fs::path &p) { return Utf8(p / "no such folder"); }, false,
       "there is no such folder"},
      {"a lock folder that is a file",
       [](const fs::path &p) {
         std::ofstream(p / "a file") << "x";
         return Utf8(p / "a file");
       },
       false, "it is not a folder"},
      {"a lock folder that every account may write",
       [](const fs::path &p) {
         fs::create_directory(p / "open");
         fs::permissions(p / "open", fs::perms::all);
         return Utf8(p / "open");
       },
       false, "every account may write that folder"},
      {"the lock beside a database in a folder that every account may write, as /tmp",
       [](const fs::path &) { return std::nullopt; }, true, "every account may write that folder"},
  };
  for (const Place &place : places) {
    SCOPED_TRACE(place.name);
    KelmlogFolder own;
    const fs::path data = own.path() / "data";
    fs::create_directory(data);
    if (place.databaseInOpenFolder) fs::permissions(data, fs::perms::all | fs::perms::sticky_bit);
    const fs::path db = data / "events.db";
    const std::vector<std::string> at = {"--db", Utf8(db), "--ini", Utf8(own.ini())};
    const auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), at.begin(), at.end());
      return own.RunBare(args);
    };
    {
      // Written first with the lock in the tests' own folder.
      const std::optional<std::string> firstLock =
          place.databaseInOpenFolder ? std::optional<std::string>(Utf8(own.path())) : std::nullopt;
      std::optional<ScopedVariable> lockFolder;
      if (firstLock) lockFolder.emplace("KELMEVTLOG_LOCK_DIR", firstLock);
      const RunResult write = run(Scan("kept"));
      ASSERT_EQ(write.status, 0) << write.err;
    }
    const std::optional<std::string> lock = place.lockFolder(own.path());
    const ScopedVariable lockFolder("KELMEVTLOG_LOCK_DIR", lock);
    const std::string before = FileBytes(db);
    const std::set<std::string> namesBefore = Names(db.parent_path());
    ExpectReadable(run, place.name);
    if (!windows()) ExpectNoChange(run);
    EXPECT_TRUE(FileBytes(db) == before) << "the file changed";
    EXPECT_EQ(Names(db.parent_path()), namesBefore);
    if (lock && !place.databaseInOpenFolder && fs::is_directory(*lock)) {
      EXPECT_TRUE(Names(*lock).empty()) << "a lock file was made";
    }

    for (const auto &args : {Scan("refused"), std::vector<std::string>{"demo"}}) {
      const RunResult r = run(args);
      if (windows()) {
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        continue;
      }
      EXPECT_EQ(r.status, EDBERR_NOWRITEACCESSTODB) << args[0] << ": " << r.err;
      EXPECT_TRUE(Has(r.err, "the database's cross-process lock cannot be made in ")) << r.err;
      EXPECT_TRUE(Has(r.err, lock ? *lock + " (KELMEVTLOG_LOCK_DIR): " : Utf8(db.parent_path()) + ": ")) << r.err;
      EXPECT_TRUE(Has(r.err, place.why)) << r.err;
      EXPECT_TRUE(Has(r.err, "set KELMEVTLOG_LOCK_DIR to a folder")) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    if (!windows()) {
      EXPECT_TRUE(FileBytes(db) == before) << "the file changed";
    }
  }
}

// A follower that cannot take the lock reads as writers that take it write:
// the engine's own locking of the file keeps them apart.
TEST_F(KelmlogAccess, AFollowerWithoutTheLockSeesEveryWrite) {
  ASSERT_EQ(folder.Run(Scan("kept")).status, 0);
  std::unique_ptr<ChildProcess> follower;
  const fs::path out = folder.Output("follow.out");
  {
    const ScopedVariable lockFolder("KELMEVTLOG_LOCK_DIR", Utf8(folder.path() / "no such folder"));
    follower = folder.Start({"show", "--follow", "-o", "json"}, out);
  }
  for (int i = 0; i < 20; ++i) ASSERT_EQ(folder.Run(Scan("w" + std::to_string(i))).status, 0);
  EXPECT_TRUE(Eventually([&] { return Lines(ReadText(out)).size() >= 21; })) << ReadText(out);
  follower->Kill();
  const auto lines = Lines(ReadText(out));
  ASSERT_EQ(lines.size(), 21u) << ReadText(out);
  EXPECT_TRUE(Has(lines.back(), "Scan of w19 started.")) << lines.back();
}

// The set-up of doc/access.md, tried with the unprivileged account (nobody)
// as a member of the database's group and as a stranger. The group needs
// no name: only its number counts.
class GroupAccess : public KelmlogAccess {
 protected:
  static constexpr int kGroup = 64123;

  void SetUp() override {
    if (windows()) GTEST_SKIP() << "accounts, groups and modes are those of Unix; every process of the Wine prefix "
                                   "runs as one account";
    if (const auto why = WhyNoOtherAccounts()) GTEST_SKIP() << *why;
    if (folder.RunBareAs(Nobody(), {"--version"}).status != 0)
      GTEST_SKIP() << "the test's folder " << Utf8(folder.path()) << " is out of reach of other accounts";
    data = folder.path() / "EVENTDB";
    fs::create_directory(data);
    ASSERT_TRUE(GiveToGroup(data.u16string(), kGroup, 0755));
  }

  RunResult RunAs(const Account &account, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--db", Utf8(data / "kelmevent.db"), "--ini", Utf8(folder.ini())};
    all.insert(all.end(), args.begin(), args.end());
    return folder.RunBareAs(account, all);
  }
  RunResult RunAsRoot(const std::vector<std::string> &args) { return RunAs(Account{}, args); }

  static unsigned Mode(const fs::path &file) {
    std::error_code ec;
    return static_cast<unsigned>(fs::status(file, ec).permissions()) & 07777;
  }
  static int Group(const fs::path &file) { return GroupOf(file.u16string()); }
  static void SetMode(const fs::path &file, unsigned mode) {
    fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace);
  }
  static fs::path LockFile(const fs::path &folder) {
    for (const std::string &name : Names(folder))
      if (name.rfind("kelmevtlog-", 0) == 0) return folder / name;
    return {};
  }

  // The lock beside the database, as a host has it without the variable.
  const ScopedVariable noLockFolder{"KELMEVTLOG_LOCK_DIR", std::nullopt};
  fs::path data;
};

// Readers: the folder root:GROUP 2750, the file 0640. Members read with
// every reading command and change nothing; they cannot write, and are told
// why; a stranger cannot read, and is told so.
TEST_F(GroupAccess, MembersReadAndOnlyTheOwnerWrites) {
  SetMode(data, 02750);
  ASSERT_EQ(RunAsRoot(Scan("kept")).status, 0);
  const fs::path db = data / "kelmevent.db";
  SetMode(db, 0640);
  EXPECT_EQ(Group(db), kGroup) << "the folder's group passes to its files";
  EXPECT_EQ(Mode(LockFile(data)), 0600u) << "only the folder's writers may hold the lock";
  const std::string before = FileBytes(db);
  const std::set<std::string> names = Names(data);

  const Account member = Nobody({kGroup});
  const auto asMember = [&](const std::vector<std::string> &args) { return RunAs(member, args); };
  ExpectReadable(asMember, "a member");
  ExpectNoChange(asMember);
  const RunResult write = RunAs(member, Scan("refused"));
  EXPECT_EQ(write.status, EDBERR_NOWRITEACCESSTODB) << write.err;
  EXPECT_TRUE(Has(write.err, "the database's cross-process lock " + Utf8(LockFile(data)) +
                                 " cannot be used: permission denied"))
      << write.err;
  EXPECT_TRUE(Has(write.err, "KELMEVTLOG_LOCK_DIR")) << write.err;
  EXPECT_TRUE(Has(write.err, "this account may not write " + Utf8(db) + ": permission denied")) << write.err;
  EXPECT_TRUE(FileBytes(db) == before) << "the file changed";
  EXPECT_EQ(Names(data), names);

  const RunResult stranger = RunAs(Nobody(), {"show"});
  EXPECT_EQ(stranger.status, 66) << stranger.err;
  EXPECT_TRUE(Has(stranger.err, "cannot read the event database: this account may not read " + Utf8(data) +
                                    ": permission denied"))
      << stranger.err;
  EXPECT_EQ(RunAsRoot({"query", "select count(*) from Events;"}).out, "1\n");
}

// Writers: the folder root:GROUP 2770, the file made 0660 after its first
// use. Every member writes and reads through the lock, which the library
// makes readable and writable for the group; the engine gives each journal
// the file's own mode, so the file stays the group's whatever a writer's
// umask; a stranger does neither.
TEST_F(GroupAccess, MembersWriteWhenTheFolderIsTheirs) {
  SetMode(data, 02770);
  const fs::path db = data / "kelmevent.db";
  ASSERT_EQ(RunAsRoot(Scan("first")).status, 0);
  SetMode(db, 0660);
  const Account first = Nobody({kGroup}), second{65533, 65533, {kGroup}};
  const RunResult w1 = RunAs(first, Scan("kept"));
  EXPECT_EQ(w1.status, 0) << w1.err;
  const RunResult w2 = RunAs(second, Scan("second"));
  EXPECT_EQ(w2.status, 0) << w2.err;
  EXPECT_EQ(Group(db), kGroup);
  EXPECT_EQ(Mode(db), 0660u);
  EXPECT_EQ(Mode(LockFile(data)), 0660u);
  EXPECT_EQ(Group(LockFile(data)), kGroup);
  const RunResult count = RunAs(second, {"query", "select count(*) from Events;"});
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(count.out, "3\n");
  EXPECT_EQ(Names(data).size(), 2u) << "the file and its lock, no journal left";
  const RunResult stranger = RunAs(Nobody(), Scan("refused"));
  EXPECT_NE(stranger.status, 0);
  EXPECT_TRUE(Has(stranger.err, "permission denied")) << stranger.err;
}

// A lock folder of the host's choice that this account may not write: the
// reader reads without the lock, the writer is told the folder and the
// variable.
TEST_F(GroupAccess, ALockFolderThatThisAccountMayNotWrite) {
  SetMode(data, 0777);
  const fs::path locks = folder.path() / "locks";
  fs::create_directory(locks);
  SetMode(locks, 0755);
  const ScopedVariable lockFolder("KELMEVTLOG_LOCK_DIR", Utf8(locks));
  ASSERT_EQ(RunAsRoot(Scan("kept")).status, 0);
  SetMode(data / "kelmevent.db", 0666);
  ASSERT_TRUE(fs::remove(LockFile(locks)));
  ExpectReadable([&](const std::vector<std::string> &args) { return RunAs(Nobody(), args); }, "another account");
  EXPECT_TRUE(Names(locks).empty());
  const RunResult write = RunAs(Nobody(), Scan("refused"));
  EXPECT_NE(write.status, 0) << write.err;
  EXPECT_TRUE(Has(write.err, "the database's cross-process lock cannot be made in " + Utf8(locks) +
                                 " (KELMEVTLOG_LOCK_DIR): permission denied"))
      << write.err;
  EXPECT_FALSE(Has(write.err, "may not write")) << write.err;
}

}  // namespace
}  // namespace kelm::test
