// The subcommands of kelmlog, each given its parsed options. Each returns the
// exit status; failures are thrown as Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "kelmlog/platform/program_output.h"
#include "kelmlog/platform/terminal.h"

namespace kelmlog {

struct GlobalOptions {
  std::string db;   // --db: the database file
  std::string ini;  // --ini: the suite's INI file
  std::string dir;  // --dir: the library's folder
};

struct WriteOptions {
  int32_t source = 0;
  bool async = false;
  int32_t type = 0;
  int32_t action = 0;
  int32_t message = 0;
  int32_t fenn = 0;
  std::vector<std::string> inserts;
};

struct ShowOptions {
  std::optional<int64_t> count;
  std::vector<std::string> sources;  // numbers or names
  std::vector<int32_t> types;
  std::vector<int64_t> messages;
  std::string since;
  std::string until;
  std::string grep;                 // a regular expression the rebuilt text must match
  std::vector<std::string> fields;  // json and csv: only these fields
  EventStyle style;                 // the format and --utc
  bool follow = false;
  bool reverse = false;  // newest first
  // Where the output goes through a pager (a terminal, no --no-pager, no
  // --follow): the pager to start; null for none.
  kelm::platform::Pager *pager = nullptr;
};

struct QueryOptions {
  std::string sql;
  OutputFormat format = OutputFormat::kText;
};

int RunCodes(const GlobalOptions &global);
int RunWrite(const GlobalOptions &global, const WriteOptions &options);
int RunShow(const GlobalOptions &global, const ShowOptions &options);
int RunQuery(const GlobalOptions &global, const QueryOptions &options);
int RunCheckLimits(const GlobalOptions &global);
int RunRemove(const GlobalOptions &global, const std::vector<int64_t> &ids);
// Removes every event dated before WHEN, in lists of a bounded size.
int RunRemoveBefore(const GlobalOptions &global, const std::string &when);
int RunStats(const GlobalOptions &global);
int RunVerify(const GlobalOptions &global);
int RunDemo(const GlobalOptions &global);

// Prints to kelmlog's standard output (UTF-8) at once; throws Failure when
// it cannot be written.
void Print(const std::string &text);
// Where Print writes from now on (null: the C runtime's standard output).
void SetProgramOutput(kelm::platform::ProgramOutput *output);
// The engine's message that the library printed last ("Error executing
// query: ..."), without its prefix; empty for none. Forget before a call.
std::string TakeEngineMessage();
void ForgetEngineMessage();
// Starts the pager ($PAGER, or less -R) if there is one; Print then writes
// to it, and throws PagerClosed once its reader has quit.
void StartPager(kelm::platform::Pager &pager);
// Prints "kelmlog: warning: ..." to standard error.
void Warn(const std::string &text);

}  // namespace kelmlog
