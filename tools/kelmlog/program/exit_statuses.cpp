/*
 * Builds the help's exit status paragraph by filtering one constant table. ExitStatusHelp walks
 * the rows in order, AppliesTo decides from a row's two command lists whether it belongs, and
 * StatusText formats its number or range. The table only describes: a row here makes no command
 * end with that status.
 */
#include "kelmlog/program/exit_statuses.h"

#include <cstdio>
#include <sstream>

#include "api/result_codes.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {
namespace {

// One meaning of a status (or of a range of them). A row applies to every
// command, or only to those it names, or to all but those.
struct ExitStatusRow {
  // Both ends are included; a single status has first equal to last.
  int first;
  int last;
  const char *meaning;
  const char *only;    // space-separated commands; null: no restriction
  const char *except;  // space-separated commands; null: none left out
};

// Rows are printed in this order, and a status with several causes has a row for each. The help of
// forward, for example, lists kExitDataError twice: for the database file and for the cursor file.
const ExitStatusRow kRows[] = {
    {0, 0, "success", nullptr, nullptr},
    {1, kelm::kLastResultCode,
     "the library's result code when it reports a failure, with its message on standard error (see kelmlog codes)",
     nullptr, "codes"},
    {kExitUsage, kExitUsage, "a bad command line: one line on standard error says what is wrong", nullptr, nullptr},
    {kExitDataError, kExitDataError, "an insert value that the message cannot take", "write", nullptr},
    {kExitDataError, kExitDataError,
     "a --db file that is not an event database, or of a version the library would rebuild (it is left as it is)",
     nullptr, "write demo codes"},
    {kExitDataError, kExitDataError, "the integrity check finds the file damaged", "verify", nullptr},
    {kExitDataError, kExitDataError, "the cursor file is damaged, or of another database or target", "forward",
     nullptr},
    {kExitNoDatabase, kExitNoDatabase,
     "--db names no file (a reading command never creates one), or this account may not read the database",
     nullptr, "write demo codes"},
    {kExitNoDatabase, kExitNoDatabase, "--ini names no file", nullptr, nullptr},
    {kExitUnavailable, kExitUnavailable, "the library cannot be loaded, or lacks an export", nullptr, nullptr},
    {kExitUnavailable, kExitUnavailable,
     "the local socket is not there, or the receiver stays away through three tries (--once)", "forward", nullptr},
    {kExitUnavailable, kExitUnavailable, "no message templates beside the library", "demo", nullptr},
    {kExitUnavailable, kExitUnavailable, "the address cannot be listened at (in use, or not this machine's)", "serve",
     nullptr},
    {kExitSoftware, kExitSoftware, "an unexpected failure", nullptr, nullptr},
    {kExitIoError, kExitIoError, "standard output cannot be written", nullptr, nullptr},
    {kExitIoError, kExitIoError, "the cursor file cannot be written", "forward", nullptr},
    {kExitTempFail, kExitTempFail, "a UDP receiver refused datagrams (said with their count)", "forward", nullptr},
    {kExitNoPermission, kExitNoPermission, "the SQL would change the database and --write was not given", "query",
     nullptr},
};

// Compares whole words, so "write" is not found in a list that holds only "rewrite". The list must
// not be null; AppliesTo checks that first.
bool Names(const char *list, const std::string &command) {
  std::istringstream words(list);
  for (std::string word; words >> word;)
    if (word == command) return true;
  return false;
}

bool AppliesTo(const ExitStatusRow &row, const std::string &command) {
  // The top-level help takes every row, those with an except list included.
  if (command.empty()) return true;
  if (row.only && !Names(row.only, command)) return false;
  // For "codes" the library's result codes are left out by this list, while "verify" is not in it
  // and keeps them.
  return !(row.except && Names(row.except, command));
}

std::string StatusText(const ExitStatusRow &row) {
  std::string text = std::to_string(row.first);
  // A range is written with a hyphen, so 1 to 9 would give "1-9"; {0, 0} gives just "0".
  if (row.last != row.first) text += "-" + std::to_string(row.last);
  return text;
}

}  // namespace

std::string ExitStatusHelp(const std::string &command) {
  std::string text = "Exit status:";
  for (const ExitStatusRow &row : kRows) {
    if (!AppliesTo(row, command)) continue;
    // The line break, three spaces and a status padded to 6 take 10 characters and the final zero.
    // There is room for a status of 11 characters; snprintf would cut a longer one.
    char status[16];
    std::snprintf(status, sizeof status, "\n  %-6s ", StatusText(row).c_str());
    text += status;
    // The top level says which command a command's own row is of.
    if (command.empty() && row.only) text += std::string(row.only) + ": ";
    text += row.meaning;
  }
  return text;
}

}  // namespace kelmlog
