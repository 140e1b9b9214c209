// The command line, in the style of journalctl and wevtutil: subcommands,
// short and long options, --help at every level.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelmlog/cli/kelmlog.h"
#include "kelmlog/cli/subcommands.h"
#include "kelmlog/cli/usage_errors.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/exit_statuses.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {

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

// CLI11's help, without the second blank line that a group of hidden
// options leaves behind it.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    for (size_t at = help.find("\n\n\n"); at != std::string::npos; at = help.find("\n\n\n", at)) help.erase(at, 1);
    return help;
  }
};

// The subcommand that the parse reached, or null.
const CLI::App *ParsedSubcommand(const CLI::App &app) {
  const std::vector<CLI::App *> parsed = app.get_subcommands();
  return parsed.empty() ? nullptr : parsed.front();
}

std::string NameOf(const CLI::App *command) { return command ? command->get_name() : std::string(); }

}  // namespace

int RunKelmlog(int argc, const char *const *argv) {
  CLI::App app("kelmlog: write, read and maintain the event database of the security suite", "kelmlog");
  ParsedCommandLine o;
  app.set_help_flag("-h,--help", "print this help and end");  // before the subcommands, which take it
  app.add_option("--db", o.global.db, "the event database file (default: the library's own)")->type_name("PATH");
  app.add_option("--ini", o.global.ini, "the suite's INI file (default: the library's own)")->type_name("PATH");
  app.add_option("--dir", o.global.dir, "the folder of the library (default: kelmlog's own folder)")->type_name("DIR");
  app.add_flag("--version", o.version, "print kelmlog's version and end");
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.formatter(std::make_shared<HelpFormatter>());
  AddSubcommands(app, o);
  app.footer(ExitStatusHelp(""));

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
    for (const std::string &warning : o.warnings) Warn(warning);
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
    const CLI::App *command = ParsedSubcommand(app);
    return ReportUsageError(NameOf(command), UsageSentence(app, command, error));
  } catch (const PagerClosed &) {
    return 0;
  } catch (const Failure &failure) {
    if (failure.exitCode() == kExitUsage) return ReportUsageError(NameOf(ParsedSubcommand(app)), failure.what());
    std::fprintf(stderr, "kelmlog: %s\n", failure.what());
    return failure.exitCode();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kelmlog: %s\n", error.what());
    return kExitSoftware;
  }
}

}  // namespace kelmlog
