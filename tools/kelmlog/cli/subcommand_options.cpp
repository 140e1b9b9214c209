#include "kelmlog/cli/subcommand_options.h"

#include <cstdint>
#include <string>

#include "kelmlog/events/event_formats.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/program/when.h"
#include "kelmlog/seal/seal_command.h"
#include "kelmlog/verify/verify_command.h"

namespace kelmlog {
namespace {

const CLI::Validator kWhen(
    [](std::string &text) {
      return ParseWhen(text, Now()) ? std::string() : "cannot read the time \"" + text + "\"";
    },
    "");  // no name of its own: the option's type name says WHEN once

const CLI::Validator kCount(
    [](std::string &text) {
      const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
      return digits ? std::string() : "COUNT must be a whole number of 0 or more, not \"" + text + "\"";
    },
    "");  // as above: COUNT once

void AddFormatOption(CLI::App &command, std::string &format) {
  command.add_option("-o,--output", format, "output format: text, json (one JSON value per line) or csv")
      ->check(CLI::IsMember({"text", "json", "csv"}))
      ->type_name("FORMAT")
      ->capture_default_str();
}

}  // namespace

void AddWriteOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("-s,--source", o.write.source, "the event source number")->required()->type_name("N");
  c.add_flag("--async", o.write.async, "write through the background writer of an asynchronous context");
  c.add_option("-t,--type", o.write.type, "the event type")->required()->type_name("T");
  c.add_option("-a,--action", o.write.action, "the action (1 or more)")->required()->type_name("A");
  c.add_option("-m,--message", o.write.message, "the message number in the source's module")->required()->type_name("M");
  c.add_option("-f,--fenn", o.write.fenn, "the fenn id (written to the console report only)")->type_name("F");
  c.add_option("inserts", o.write.inserts,
               "the values of the inserts that the message's template uses, in the order of their numbers "
               "(%1, %2!d!, ...; a number that the template skips takes none), or of its printf conversions "
               "(%s, %d); numbers where the template asks for them")
      ->type_name("INSERT");
  c.positionals_at_end();
}

void AddShowOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("-n,--lines", o.showCount, "only the newest COUNT events")->check(kCount)->type_name("COUNT");
  c.add_option("-s,--source", o.show.sources,
               "only events of this source, by number or by name (Scanner; see stats) (may be repeated)")
      ->type_name("N|NAME");
  c.add_option("-S,--since", o.show.since, "only events at or after WHEN")->check(kWhen)->type_name("WHEN");
  c.add_option("-U,--until", o.show.until, "only events at or before WHEN")->check(kWhen)->type_name("WHEN");
  c.add_option("-t,--type", o.show.types, "only events of this type (may be repeated)")->type_name("T");
  c.add_option("-m,--message", o.show.messages, "only events of this message number (may be repeated)")
      ->type_name("M");
  c.add_option("-g,--grep", o.show.grep,
               "only events whose rebuilt text matches PATTERN, an ECMAScript regular expression matched over "
               "code points in linear time (a plain word matches anywhere, case counts; no backreferences, "
               "lookahead or lookbehind); with -n the newest COUNT that match")
      ->type_name("PATTERN");
  AddFormatOption(c, o.showFormat);
  c.add_option("--fields", o.show.fields,
               "with -o json or csv: only these fields, in this order, comma-separated (id, date, time, source, "
               "source_name, type, action, message, params, text)")
      ->delimiter(',')
      ->check(CLI::IsMember(EventFieldNames()))
      ->type_name("LIST");
  CLI::Option *follow = c.add_flag("-f,--follow", o.show.follow, "keep printing new events as they arrive");
  c.add_flag("-r,--reverse", o.show.reverse, "newest first (with -n: the newest COUNT, newest first)")
      ->excludes(follow);
  c.add_flag("--no-pager", o.noPager,
             "print straight to the terminal (on a terminal the output goes through $PAGER, or less -R where "
             "there is one; never with --follow, never when piped; Windows has none)");
  c.add_flag("--utc", o.show.style.utc, "dates in UTC (ISO 8601 with Z in json and csv) instead of local time");
  c.footer(
      "WHEN: 2024-05-01, 2024-05-01 12:30[:45] (local time), 2024-05-01T12:30:45Z or ...+02:00 (ISO 8601\n"
      "with its zone), 12:30 (today), now, today, yesterday, tomorrow, @SECONDS (since 1970 UTC),\n"
      "-2h, +30m, -1h30m, \"2 hours ago\", 1h30m (a span without a sign: that long ago; units s, m or\n"
      "min, h, d, w, also written out). A date\n"
      "that does not exist (2024-02-30) is refused.");
}

void AddQueryOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("sql", o.query.sql, "the SQL text (tables Events, Sources, Types, Params, General)")
      ->required()
      ->type_name("SQL");
  AddFormatOption(c, o.queryFormat);
}

void AddForwardOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("--to", o.forward.to,
               "where to: syslog (the local socket /dev/log), journal (the systemd journal), tcp:HOST:PORT (octet "
               "counting) or udp:HOST:PORT; HOST a numeric IPv4 address or localhost")
      ->required()
      ->type_name("TARGET");
  c.add_option("--socket", o.forward.socket,
               "with --to syslog or journal: this socket instead of /dev/log or /run/systemd/journal/socket")
      ->type_name("PATH");
  c.add_option("--cursor", o.forward.cursor,
               "the cursor file (default: beside the database, <database>.forward-<target>.cursor)")
      ->type_name("FILE");
  CLI::Option *since = c.add_option("-S,--since", o.forward.since,
                                    "a first run (no cursor file) starts after the newest event dated before WHEN "
                                    "(default: with the events that arrive from now on)")
                          ->check(kWhen)
                          ->type_name("WHEN");
  c.add_flag("--oldest", o.forward.oldest, "a first run starts with the oldest event there is")->excludes(since);
  c.add_option("--facility", o.facility,
               "the syslog facility: kern, user, mail, daemon, auth, syslog, lpr, news, uucp, cron, authpriv, ftp, "
               "ntp, audit, alert, clock, local0 to local7, or 0 to 23")
      ->check(CLI::Validator(
          [](std::string &text) {
            return FacilityNamed(text) ? std::string() : "no syslog facility \"" + text + "\"";
          },
          ""))  // the type name says FACILITY once
      ->type_name("FACILITY")
      ->capture_default_str();
  c.add_flag("--once", o.forward.once,
             "forward the events there are, then end (a receiver still away after three tries: exit 69)");
  c.footer(
      "Severity by type: 1 informational, 2 warning, 3 and above error, 0 and below notice. The cursor is\n"
      "written after each batch that the receiver took; SIGINT or SIGTERM end forward between sends.\n"
      "WHEN as for show.");
}

void AddRemoveOptions(CLI::App &c, ParsedCommandLine &o) {
  // The library reads each id as a 32-bit number: a larger one would wrap
  // around to the id of another event.
  CLI::Option *ids = c.add_option("ids", o.removeIds, "the EventsId of each event")
                    ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
                    ->type_name("ID");
  c.add_option("--before", o.removeBefore, "every event dated before WHEN instead of ids")
      ->check(kWhen)
      ->type_name("WHEN")
      ->excludes(ids);
  c.require_option(1);
}

void AddSealOptions(CLI::App &c, ParsedCommandLine &o) {
  CLI::App *init = c.add_subcommand(
      "init", "make the first key of the seals, print it once as the verification key and keep only the next one");
  init->add_flag("--force", o.seal.force,
                 "make a new key even though the database is sealed already: the seals made so far can then be "
                 "checked only with the old verification key");
  init->footer(SealFooter());
  c.require_subcommand(1);
  c.footer(SealFooter());
}

void AddVerifyOptions(CLI::App &c, ParsedCommandLine &o) {
  CLI::Option *key =
      c.add_option("--key", o.verify.key, "the verification key that seal init printed (64 hexadecimal digits)")
          ->check(CLI::Validator(
              [](std::string &text) {
                const bool hex = text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
                return hex ? std::string() : "--key takes the 64 hexadecimal digits that seal init printed";
              },
              ""))  // the type name says HEX once
          ->type_name("HEX");
  c.add_option("--key-file", o.verify.keyFile,
               "a file holding the verification key (such as seal init's output, kept elsewhere)")
      ->type_name("FILE")
      ->excludes(key);
  c.add_flag("--json", o.verify.json, "one JSON object: the state, the last seal and the findings");
  c.footer(VerifyFooter());
}

}  // namespace kelmlog
