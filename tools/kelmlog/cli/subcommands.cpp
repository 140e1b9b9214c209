/*
 * Keeps one table of the subcommands and derives from it the parsers, the dispatch, the test for a
 * known name and the list shown in error messages. A new row therefore reaches all of them at
 * once. AddSubcommands must run before the parse, and RunSubcommand after a successful one with
 * the same ParsedCommandLine, because the handlers finish converting values that the parse has
 * checked.
 */
#include "kelmlog/cli/subcommands.h"

#include "kelmlog/cli/subcommand_options.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/host/codes_command.h"
#include "kelmlog/maintain/maintenance_commands.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/exit_statuses.h"
#include "kelmlog/serve/serve_command.h"
#include "kelmlog/writing/demo_command.h"

namespace kelmlog {
namespace {

// One subcommand: its name, its line in kelmlog's help, what adds its
// options to its parser (null for none) and what runs it once parsed.
struct Subcommand {
  // Used both to register the parser and to find it again after the parse, and passed to
  // ExitStatusHelp to select the command's exit statuses.
  const char *name;
  const char *help;
  void (*addOptions)(CLI::App &command, ParsedCommandLine &o);
  // Called without a null test, unlike addOptions, so every row must supply it. Its result becomes
  // kelmlog's exit status.
  int (*run)(ParsedCommandLine &o);
};

// The options that only the parse could check, as show takes them.
int Show(ParsedCommandLine &o) {
  // -1 means that -n was absent and leaves the default of show in place; -n 0 is a count like any
  // other.
  if (o.showCount >= 0) o.show.count = o.showCount;
  if (o.caseSensitiveGiven) o.show.caseSensitive = o.caseSensitive;
  // The pager is handed over only when it is wanted, present and on a terminal; otherwise
  // o.show.pager keeps its initial value.
  if (!o.noPager && o.pager && o.pager->onTerminal()) o.show.pager = o.pager;
  o.show.style.colour = o.colour;
  // The dereference relies on AddFormatOption, which lets through only text, json and csv.
  o.show.style.format = *OutputFormatNamed(o.showFormat);
  return RunShow(o.global, o.show);
}

int Query(ParsedCommandLine &o) {
  o.query.format = *OutputFormatNamed(o.queryFormat);
  return RunQuery(o.global, o.query);
}

int Forward(ParsedCommandLine &o) {
  // The parse has already made this lookup on a given facility, so a result is expected here.
  o.forward.facility = *FacilityNamed(o.facility);
  return RunForward(o.global, o.forward);
}

int Remove(ParsedCommandLine &o) {
  // The parse demands exactly one of the two forms, so an empty removeBefore means that ids were
  // given.
  return o.removeBefore.empty() ? RunRemove(o.global, o.removeIds) : RunRemoveBefore(o.global, o.removeBefore);
}

// In the order of kelmlog's help.
const Subcommand kSubcommands[] = {
    {"write", "write one event through a context of its source", AddWriteOptions,
     [](ParsedCommandLine &o) { return RunWrite(o.global, o.write); }},
    {"show", "print the events, oldest first, with their texts rebuilt", AddShowOptions, Show},
    {"query", "run SQL on the event database and print the rows", AddQueryOptions, Query},
    {"forward",
     "send the events as they come to syslog (RFC 5424), a TCP or UDP receiver or the systemd journal, going on "
     "after a restart from a cursor file",
     AddForwardOptions, Forward},
    {"serve", "a local web page of the events (timeline, filters, table, details, live), read-only, behind a token",
     [](CLI::App &c, ParsedCommandLine &o) { AddServeOptions(c, o.serve); },
     [](ParsedCommandLine &o) { return RunServe(o.global, o.serve); }},
    {"check-limits", "apply the configured count or age limit now", nullptr,
     [](ParsedCommandLine &o) { return RunCheckLimits(o.global); }},
    {"remove", "remove events by id or by date, then compact the file", AddRemoveOptions, Remove},
    {"stats", "events per source and per type, oldest and newest date, file size", nullptr,
     [](ParsedCommandLine &o) { return RunStats(o.global); }},
    {"verify", "the engine's integrity check, the schema's version and the indexes of the file", nullptr,
     [](ParsedCommandLine &o) { return RunVerify(o.global); }},
    {"codes", "the library's version and the message of every result code", nullptr,
     [](ParsedCommandLine &o) { return RunCodes(o.global); }},
    {"demo", "write sample events of every sample source in both modes, then show them", nullptr,
     [](ParsedCommandLine &o) { return RunDemo(o.global); }},
};

}  // namespace

// CLI11 copies settings such as the formatter and fallthrough from the parent when a subcommand is
// created, so they must be set on app before this call. The options keep references into o.
void AddSubcommands(CLI::App &app, ParsedCommandLine &o) {
  for (const Subcommand &subcommand : kSubcommands) {
    CLI::App *command = app.add_subcommand(subcommand.name, subcommand.help);
    if (subcommand.addOptions) subcommand.addOptions(*command, o);
    // The command's own notes, if it has any, then its exit statuses.
    const std::string notes = command->get_footer();
    // footer() replaces the text, which is why the notes were read first. For show this gives its
    // WHEN notes, a blank line and the statuses; for stats, which has no notes, the statuses
    // alone.
    command->footer((notes.empty() ? "" : notes + "\n\n") + ExitStatusHelp(subcommand.name));
  }
}

// The parser accepts at most one subcommand, so the first match is the one asked for.
int RunSubcommand(const CLI::App &app, ParsedCommandLine &o) {
  for (const Subcommand &subcommand : kSubcommands)
    if (app.got_subcommand(subcommand.name)) return subcommand.run(o);
  // Reached only when no subcommand was parsed, a case that RunKelmlog refuses before it calls
  // this.
  return kExitUsage;
}

// An exact comparison: "Show" is not "show". RunKelmlog asks before the parse, so that an unknown
// word gets an error that lists the commands.
bool IsSubcommand(const std::string &word) {
  for (const Subcommand &subcommand : kSubcommands)
    if (word == subcommand.name) return true;
  return false;
}

// Joins the names in table order, with a separator before each but the first: "write, show, query"
// and so on.
std::string SubcommandList() {
  std::string list;
  for (const Subcommand &subcommand : kSubcommands) list += std::string(list.empty() ? "" : ", ") + subcommand.name;
  return list;
}

}  // namespace kelmlog
