// The command line, in the style of journalctl and wevtutil: subcommands,
// short and long options, --help at every level.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "api/result_codes.h"
#include "kelmlog/cli/kelmlog.h"
#include "kelmlog/cli/subcommands.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {

const std::string kFooter =
    "Exit status: 0 on success; the library's result code (1 to " + std::to_string(kelm::kLastResultCode) +
    ") when it reports a failure, with its\n"
    "message on standard error; 64 for a bad command line, 65 for an insert the message cannot take,\n"
    "65 also for a --db file that is not an event database (it is left as it is) or that verify finds\n"
    "damaged, and for a cursor file of forward that is damaged or not of this database and target,\n"
    "66 when --db or --ini names no file, 69 when the library cannot be loaded or forward's receiver\n"
    "is not there, 70 for an unexpected failure, 74 when the output or the cursor cannot be written.";

// The first word of the command line that is neither an option nor the
// value of a global one: the command asked for.
std::string CommandWord(int argc, const char *const *argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--db" || arg == "--ini" || arg == "--dir") {
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] != '-') return arg;
  }
  return {};
}

// A bad command line: the error, then the usage of the command concerned.
int UsageError(const CLI::App &app, const CLI::ParseError &error) {
  std::cerr << "kelmlog: " << error.what() << "\n\n" << app.help() << std::flush;
  return kExitUsage;
}

}  // namespace

int RunKelmlog(int argc, const char *const *argv) {
  CLI::App app("kelmlog: write, read and maintain the event database of the security suite", "kelmlog");
  ParsedCommandLine o;
  app.add_option("--db", o.global.db, "the event database file (default: the library's own)")->type_name("PATH");
  app.add_option("--ini", o.global.ini, "the suite's INI file (default: the library's own)")->type_name("PATH");
  app.add_option("--dir", o.global.dir, "the folder of the library (default: kelmlog's own folder)")->type_name("DIR");
  app.add_flag("--version", o.version, "print kelmlog's version and end");
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.footer(kFooter);
  AddSubcommands(app, o);

  // What standard output is, asked before it is set apart below.
  o.colour = kelm::platform::ColourTerminalOutput();
  kelm::platform::Pager pager;
  o.pager = &pager;
  // Whatever the library prints on standard output goes to standard error:
  // kelmlog's own output stays parseable.
  kelm::platform::ProgramOutput output;
  SetProgramOutput(&output);
  struct Unset {
    ~Unset() { SetProgramOutput(nullptr); }
  } unset;
  try {
    const std::string word = CommandWord(argc, argv);
    if (!word.empty() && !IsSubcommand(word))
      throw CLI::ParseError("unknown command \"" + word + "\"; the commands are " + SubcommandList(), kExitUsage);
    app.parse(argc, argv);
    if (o.version) {
      Print(std::string("kelmlog ") + KELMEVTLOG_VERSION_STRING + "\n");
      return 0;
    }
    if (app.get_subcommands().empty())
      throw CLI::ParseError("a command is required; the commands are " + SubcommandList(), kExitUsage);
    return RunSubcommand(app, o);
  } catch (const CLI::CallForHelp &) {
    Print(app.help());
    return 0;
  } catch (const CLI::CallForAllHelp &) {
    Print(app.help("", CLI::AppFormatMode::All));
    return 0;
  } catch (const CLI::ParseError &error) {
    return UsageError(app, error);
  } catch (const PagerClosed &) {
    return 0;
  } catch (const Failure &failure) {
    std::fprintf(stderr, "kelmlog: %s\n", failure.what());
    return failure.exitCode();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kelmlog: %s\n", error.what());
    return kExitSoftware;
  }
}

}  // namespace kelmlog
