// The command line, in the style of journalctl and wevtutil: subcommands,
// short and long options, --help at every level.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "api/result_codes.h"
#include "commands.h"
#include "errors.h"
#include "forward.h"
#include "kelmlog.h"
#include "syslog_message.h"
#include "when.h"

namespace kelmlog {
namespace {

// The upper bound of the library's codes follows kLastResultCode, but the codes from 64 up are
// plain text here and have to be kept in step with the kExit constants by hand.
const std::string kFooter =
    "Exit status: 0 on success; the library's result code (1 to " + std::to_string(kelm::kLastResultCode) +
    ") when it reports a failure, with its\n"
    "message on standard error; 64 for a bad command line, 65 for an insert the message cannot take,\n"
    "65 also for a --db file that is not an event database (it is left as it is) or that verify finds\n"
    "damaged, and for a cursor file of forward that is damaged or not of this database and target,\n"
    "66 when --db or --ini names no file, 69 when the library cannot be loaded or forward's receiver\n"
    "is not there, 70 for an unexpected failure, 74 when the output or the cursor cannot be written.";

// Receives the parsed command line. CLI11 keeps references to these fields, so the object has to
// stay in place until parsing is over. The facility, the two formats and the count are held here
// in raw form and moved into the option structs by Dispatch; a showCount of -1 means that -n was
// not given.
struct Options {
  GlobalOptions global;
  WriteOptions write;
  ShowOptions show;
  QueryOptions query;
  ForwardOptions forward;
  std::string facility = "user";
  std::vector<int64_t> removeIds;
  std::string removeBefore;
  std::string showFormat = "text";
  std::string queryFormat = "text";
  int64_t showCount = -1;
  bool noPager = false;
  bool version = false;
};

// Has to match the names passed to add_subcommand: a command missing here is refused as unknown
// before CLI11 sees it, and one listed here alone fails in the parser instead.
const char *const kCommands[] = {"write", "show",  "query", "forward", "check-limits", "remove",
                                 "stats", "verify", "codes", "demo"};

// The first word of the command line that is neither an option nor the
// value of a global one: the command asked for.
std::string CommandWord(int argc, const char *const *argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The value after these options is skipped, so "--db events.db show" yields show and not
    // events.db. The form --db=events.db is one word with a leading dash and needs no skip.
    // Another global option that takes a value has to be added here, or its value would be taken
    // for the command.
    if (arg == "--db" || arg == "--ini" || arg == "--dir") {
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] != '-') return arg;
  }
  // Reached with options alone, as in "kelmlog --version"; the caller then skips its check for
  // unknown commands.
  return {};
}

bool IsCommand(const std::string &word) {
  for (const char *command : kCommands)
    if (word == command) return true;
  return false;
}

std::string CommandList() {
  std::string list;
  for (const char *command : kCommands) list += std::string(list.empty() ? "" : ", ") + command;
  return list;
}

// In CLI11 an empty string from a validator means accepted and anything else is the error shown.
// The text is checked here but not replaced by the parsed time, so the option keeps it as typed.
const CLI::Validator kWhen(
    [](std::string &text) {
      return ParseWhen(text, Now()) ? std::string() : "cannot read the time \"" + text + "\"";
    },
    "WHEN");

const CLI::Validator kCount(
    [](std::string &text) {
      // Eighteen digits stay below the int64_t maximum of 9223372036854775807, whereas nineteen
      // could exceed it. As a sign is no digit, -1 cannot be typed and stays free as the mark for
      // "not given".
      const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
      return digits ? std::string() : "COUNT must be a whole number of 0 or more, not \"" + text + "\"";
    },
    "COUNT");

// Each name accepted here must also be known to OutputFormatNamed, because Dispatch dereferences
// its result without a test.
void AddFormatOption(CLI::App *command, std::string &format) {
  command->add_option("-o,--output", format, "output format: text, json (one JSON value per line) or csv")
      ->check(CLI::IsMember({"text", "json", "csv"}))
      ->type_name("FORMAT")
      ->capture_default_str();
}

void AddWrite(CLI::App &app, Options &o) {
  CLI::App *c = app.add_subcommand("write", "write one event through a context of its source");
  c->add_option("-s,--source", o.write.source, "the event source number")->required()->type_name("N");
  c->add_flag("--async", o.write.async, "write through the background writer of an asynchronous context");
  c->add_option("-t,--type", o.write.type, "the event type")->required()->type_name("T");
  c->add_option("-a,--action", o.write.action, "the action (1 or more)")->required()->type_name("A");
  c->add_option("-m,--message", o.write.message, "the message number in the source's module")->required()->type_name("M");
  c->add_option("-f,--fenn", o.write.fenn, "the fenn id (written to the console report only)")->type_name("F");
  c->add_option("inserts", o.write.inserts,
                "the values of the inserts that the message's template uses, in the order of their numbers "
                "(%1, %2!d!, ...; a number that the template skips takes none), or of its printf conversions "
                "(%s, %d); numbers where the template asks for them")
      ->type_name("INSERT");
  // Once the first insert has been read, CLI11 takes the remaining words as inserts too, so a
  // later value such as -5 is not mistaken for an option. The options of write therefore go before
  // the inserts.
  c->positionals_at_end();
}

void AddShow(CLI::App &app, Options &o) {
  CLI::App *c = app.add_subcommand("show", "print the events, oldest first, with their texts rebuilt");
  // Stored outside o.show so that Dispatch can tell an absent -n from "-n 0", which is a real
  // count.
  c->add_option("-n,--lines", o.showCount, "only the newest COUNT events")->check(kCount)->type_name("COUNT");
  c->add_option("-s,--source", o.show.sources,
                "only events of this source, by number or by name (Scanner; see stats) (may be repeated)")
      ->type_name("N|NAME");
  c->add_option("-S,--since", o.show.since, "only events at or after WHEN")->check(kWhen)->type_name("WHEN");
  c->add_option("-U,--until", o.show.until, "only events at or before WHEN")->check(kWhen)->type_name("WHEN");
  c->add_option("-t,--type", o.show.types, "only events of this type (may be repeated)")->type_name("T");
  c->add_option("-m,--message", o.show.messages, "only events of this message number (may be repeated)")
      ->type_name("M");
  c->add_option("-g,--grep", o.show.grep,
                "only events whose rebuilt text matches PATTERN, an ECMAScript regular expression matched over "
                "code points in linear time (a plain word matches anywhere, case counts; no backreferences, "
                "lookahead or lookbehind); with -n the newest COUNT that match")
      ->type_name("PATTERN");
  AddFormatOption(c, o.showFormat);
  // The delimiter splits "id,text" into two values before the check, so each name is tested by
  // itself and the order typed is kept.
  c->add_option("--fields", o.show.fields,
                "with -o json or csv: only these fields, in this order, comma-separated (id, date, time, source, "
                "source_name, type, action, message, params, text)")
      ->delimiter(',')
      ->check(CLI::IsMember(EventFieldNames()))
      ->type_name("LIST");
  // The option is kept to declare the conflict with --reverse: newest first needs a known end,
  // which a followed list does not have. Giving both is a usage error.
  CLI::Option *follow = c->add_flag("-f,--follow", o.show.follow, "keep printing new events as they arrive");
  c->add_flag("-r,--reverse", o.show.reverse, "newest first (with -n: the newest COUNT, newest first)")
      ->excludes(follow);
  c->add_flag("--no-pager", o.noPager,
              "print straight to the terminal (on a terminal the output goes through $PAGER, or less -R where "
              "there is one; never with --follow, never when piped; Windows has none)");
  c->add_flag("--utc", o.show.style.utc, "dates in UTC (ISO 8601 with Z in json and csv) instead of local time");
  c->footer(
      "WHEN: 2024-05-01, 2024-05-01 12:30[:45] (local time), 2024-05-01T12:30:45Z or ...+02:00 (ISO 8601\n"
      "with its zone), 12:30 (today), now, today, yesterday, tomorrow, @SECONDS (since 1970 UTC),\n"
      "-2h, +30m, -1h30m, \"2 hours ago\", 1h30m (a span without a sign: that long ago; units s, m or\n"
      "min, h, d, w, also written out). A date\n"
      "that does not exist (2024-02-30) is refused.");
}

void AddQuery(CLI::App &app, Options &o) {
  CLI::App *c = app.add_subcommand("query", "run SQL on the event database and print the rows");
  c->add_option("sql", o.query.sql, "the SQL text (tables Events, Sources, Types, Params, General)")
      ->required()
      ->type_name("SQL");
  // Has its own string beside the one of show, since both commands are registered on each run and
  // share one Options object.
  AddFormatOption(c, o.queryFormat);
}

void AddForward(CLI::App &app, Options &o) {
  CLI::App *c = app.add_subcommand(
      "forward", "send the events as they come to syslog (RFC 5424), a TCP or UDP receiver or the systemd journal, "
                 "going on after a restart from a cursor file");
  c->add_option("--to", o.forward.to,
                "where to: syslog (the local socket /dev/log), journal (the systemd journal), tcp:HOST:PORT (octet "
                "counting) or udp:HOST:PORT; HOST a numeric IPv4 address or localhost")
      ->required()
      ->type_name("TARGET");
  c->add_option("--socket", o.forward.socket,
                "with --to syslog or journal: this socket instead of /dev/log or /run/systemd/journal/socket")
      ->type_name("PATH");
  c->add_option("--cursor", o.forward.cursor,
                "the cursor file (default: beside the database, <database>.forward-<target>.cursor)")
      ->type_name("FILE");
  // Kept for the exclusion below: --since and --oldest both name the starting point of a first
  // run, so giving both is refused.
  CLI::Option *since = c->add_option("-S,--since", o.forward.since,
                                     "a first run (no cursor file) starts after the newest event dated before WHEN "
                                     "(default: with the events that arrive from now on)")
                           ->check(kWhen)
                           ->type_name("WHEN");
  c->add_flag("--oldest", o.forward.oldest, "a first run starts with the oldest event there is")->excludes(since);
  // The check lets through what FacilityNamed knows, which Dispatch relies on when it dereferences
  // the result. The default in Options does not pass through this check, so it has to be a known
  // name as well.
  c->add_option("--facility", o.facility,
                "the syslog facility: kern, user, mail, daemon, auth, syslog, lpr, news, uucp, cron, authpriv, ftp, "
                "ntp, audit, alert, clock, local0 to local7, or 0 to 23")
      ->check(CLI::Validator(
          [](std::string &text) {
            return FacilityNamed(text) ? std::string() : "no syslog facility \"" + text + "\"";
          },
          "FACILITY"))
      ->type_name("FACILITY")
      ->capture_default_str();
  c->add_flag("--once", o.forward.once,
              "forward the events there are, then end (a receiver still away after three tries: exit 69)");
  c->footer(
      "Severity by type: 1 informational, 2 warning, 3 and above error, 0 and below notice. The cursor is\n"
      "written after each batch that the receiver took; SIGINT or SIGTERM end forward between sends.\n"
      "WHEN as for show.");
}

void AddMaintenance(CLI::App &app, Options &o) {
  app.add_subcommand("check-limits", "apply the configured count or age limit now");
  CLI::App *remove = app.add_subcommand("remove", "remove events by id or by date, then compact the file");
  // The library reads each id as a 32-bit number: a larger one would wrap
  // around to the id of another event.
  CLI::Option *ids = remove->add_option("ids", o.removeIds, "the EventsId of each event")
                         ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
                         ->type_name("ID");
  remove->add_option("--before", o.removeBefore, "every event dated before WHEN instead of ids")
      ->check(kWhen)
      ->type_name("WHEN")
      ->excludes(ids);
  // Requires exactly one option. The ids count as one however many there are, so "remove 3 7 9"
  // passes, while a bare "remove" is a usage error instead of a run that removes nothing.
  remove->require_option(1);
  app.add_subcommand("stats", "events per source and per type, oldest and newest date, file size");
  app.add_subcommand("verify", "the engine's integrity check, the schema's version and the indexes of the file");
  app.add_subcommand("codes", "the library's version and the message of every result code");
  app.add_subcommand("demo", "write sample events of every sample source in both modes, then show them");
}

// A bad command line: the error, then the usage of the command concerned.
int UsageError(const CLI::App &app, const CLI::ParseError &error) {
  // CLI11's help() passes on to the subcommand that was parsed, if there is one. An unknown
  // command is thrown before parsing starts, so it gets the general help.
  std::cerr << "kelmlog: " << error.what() << "\n\n" << app.help() << std::flush;
  return kExitUsage;
}

// Completes the options from their raw form and runs the command that was parsed. It has to come
// after a successful parse, as it relies on the validators having checked the formats and the
// facility. The command's return value becomes the exit status.
int Dispatch(const CLI::App &app, Options &o, kelm::platform::Pager &pager, bool colour) {
  if (o.showCount >= 0) o.show.count = o.showCount;
  // Without a terminal, or with --no-pager, the pager field keeps its default.
  if (!o.noPager && pager.onTerminal()) o.show.pager = &pager;
  o.show.style.colour = colour;
  // Both formats are converted whichever command runs, so the unused one must hold a valid name
  // too; the default "text" sees to that.
  o.show.style.format = *OutputFormatNamed(o.showFormat);
  o.query.format = *OutputFormatNamed(o.queryFormat);
  if (app.got_subcommand("write")) return RunWrite(o.global, o.write);
  if (app.got_subcommand("show")) return RunShow(o.global, o.show);
  if (app.got_subcommand("query")) return RunQuery(o.global, o.query);
  if (app.got_subcommand("forward")) {
    // Converted in this branch because no other command uses the facility.
    o.forward.facility = *FacilityNamed(o.facility);
    return RunForward(o.global, o.forward);
  }
  if (app.got_subcommand("check-limits")) return RunCheckLimits(o.global);
  // The parser lets through either ids or --before but not both, so the string alone tells which
  // was given.
  if (app.got_subcommand("remove"))
    return o.removeBefore.empty() ? RunRemove(o.global, o.removeIds) : RunRemoveBefore(o.global, o.removeBefore);
  if (app.got_subcommand("stats")) return RunStats(o.global);
  if (app.got_subcommand("verify")) return RunVerify(o.global);
  if (app.got_subcommand("codes")) return RunCodes(o.global);
  if (app.got_subcommand("demo")) return RunDemo(o.global);
  // Reached if a subcommand is registered but has no branch above, so a new command needs its line
  // here as well as its entry in kCommands.
  return kExitUsage;
}

}  // namespace

// Sets up the parser, redirects the library's output, then parses and dispatches inside one try
// block that turns each outcome into an exit status: 0 for help, version or a closed pager, the
// failure's own code, or a general one.
int RunKelmlog(int argc, const char *const *argv) {
  CLI::App app("kelmlog: write, read and maintain the event database of the security suite", "kelmlog");
  Options o;
  app.add_option("--db", o.global.db, "the event database file (default: the library's own)")->type_name("PATH");
  app.add_option("--ini", o.global.ini, "the suite's INI file (default: the library's own)")->type_name("PATH");
  app.add_option("--dir", o.global.dir, "the folder of the library (default: kelmlog's own folder)")->type_name("DIR");
  app.add_flag("--version", o.version, "print kelmlog's version and end");
  // No subcommand is allowed at this stage so that "kelmlog --version" parses; a missing command
  // is caught after the parse.
  app.require_subcommand(0, 1);
  // Lets global options stand after the command, as in "show --db events.db". Subcommands copy
  // this setting and the footer from the parent when they are created, so both lines must precede
  // the Add calls. The commands show and forward then replace the footer with their own.
  app.fallthrough();
  app.footer(kFooter);
  AddWrite(app, o);
  AddShow(app, o);
  AddQuery(app, o);
  AddForward(app, o);
  AddMaintenance(app, o);

  // What standard output is, asked before it is set apart below.
  const bool colour = kelm::platform::ColourTerminalOutput();
  kelm::platform::Pager pager;
  // Whatever the library prints on standard output goes to standard error:
  // kelmlog's own output stays parseable.
  kelm::platform::ProgramOutput output;
  SetProgramOutput(&output);
  // Declared after output and therefore destroyed before it, so the registered pointer is cleared
  // on each way out while its object still exists. As it stands outside the try block, the
  // handlers below can still Print.
  struct Unset {
    ~Unset() { SetProgramOutput(nullptr); }
  } unset;
  try {
    // Checked ahead of the parser so that a mistyped command such as "shwo" is answered with the
    // list of commands.
    const std::string word = CommandWord(argc, argv);
    if (!word.empty() && !IsCommand(word))
      throw CLI::ParseError("unknown command \"" + word + "\"; the commands are " + CommandList(), kExitUsage);
    app.parse(argc, argv);
    // Tested before the command, so "--version show" prints the version and runs nothing.
    if (o.version) {
      Print(std::string("kelmlog ") + KELMEVTLOG_VERSION_STRING + "\n");
      return 0;
    }
    if (app.get_subcommands().empty())
      throw CLI::ParseError("a command is required; the commands are " + CommandList(), kExitUsage);
    return Dispatch(app, o, pager, colour);
  } catch (const CLI::CallForHelp &) {
    // The help exceptions derive from CLI::ParseError, so their handlers have to come before that
    // one; otherwise --help would end as a usage error.
    Print(app.help());
    return 0;
  } catch (const CLI::CallForAllHelp &) {
    Print(app.help("", CLI::AppFormatMode::All));
    return 0;
  } catch (const CLI::ParseError &error) {
    return UsageError(app, error);
  } catch (const PagerClosed &) {
    // A pager closed before the end of the output counts as success and prints no message.
    return 0;
  } catch (const Failure &failure) {
    std::fprintf(stderr, "kelmlog: %s\n", failure.what());
    // A Failure brings its own exit code, such as the one for an unsuitable insert; other standard
    // exceptions fall to the handler below and end with kExitSoftware.
    return failure.exitCode();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kelmlog: %s\n", error.what());
    return kExitSoftware;
  }
}

}  // namespace kelmlog
