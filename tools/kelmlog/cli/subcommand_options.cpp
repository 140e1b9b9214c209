/*
 * Builds the command-line grammar of write, show, query, forward and remove, with one function per
 * command that is called before the parse with that command's CLI11 parser. Options are bound by
 * reference to fields of the ParsedCommandLine, so that object must outlive the parse, which fills
 * it in. The validators refuse bad words during the parse: they return an empty string for a good
 * value and the error text for a bad one. Some values stay here as text or as a marker for "not
 * given", and the command's handler turns them into its options afterwards, relying on these
 * checks.
 */
#include "kelmlog/cli/subcommand_options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "kelmlog/events/event_formats.h"
#include "kelmlog/events/event_types.h"
#include "kelmlog/forward/send_rate.h"
#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

const CLI::Validator kWhen(
    [](std::string &text) {
      // The time that ParseWhen finds is only tested and then dropped. The value stays as typed,
      // so remove --before hands on the text itself, such as -2h, and not a moment fixed here.
      return ParseWhen(text, Now()) ? std::string() : "cannot read the time \"" + text + "\"";
    },
    "");  // no name of its own: the option's type name says WHEN once

const CLI::Validator kCount(
    [](std::string &text) {
      // Eighteen digits is the greatest length at which every number fits an int64_t:
      // 999999999999999999 is below its limit of about 9.2e18, which some numbers of nineteen
      // digits pass. Signs are refused, so -1 in showCount can go on meaning that no count was
      // given.
      const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
      return digits ? std::string() : "COUNT must be a whole number of 0 or more, not \"" + text + "\"";
    },
    "");  // as above: COUNT once

// A type by its number, or by its name, which becomes its number.
const CLI::Validator kType(
    [](std::string &text) {
      // Writing the number back into the text lets CLI11 convert a name like any typed number.
      // This takes effect only through transform(); check() would drop the change and leave the
      // name to fail the conversion.
      if (const auto named = TypeNamed(text)) {
        text = std::to_string(*named);
        return std::string();
      }
      // The whole text must be one number that fits 32 bits: "-1" passes, while "3x" stops before
      // the end, "2147483648" is out of range and "+1" is not a form that from_chars reads. An
      // accepted number is left as typed.
      int32_t number = 0;
      const auto end = text.data() + text.size();
      const auto read = std::from_chars(text.data(), end, number);
      if (!text.empty() && read.ec == std::errc() && read.ptr == end) return std::string();
      return "no type is named \"" + text + "\"; the types are " + TypeNameList() + ", or any number";
    },
    "");  // the option's type name says T|NAME once

const CLI::Validator kPriority(
    [](std::string &text) {
      return PriorityNamed(text) ? std::string()
                                 : "no priority \"" + text + "\": emerg, alert, crit, err, warning, notice, info, "
                                                              "debug or 0 to 7, or a range such as warning..err";
    },
    "");

// Shared by show and query, each with its own text field. The three words must be ones that
// OutputFormatNamed knows, because the handlers dereference its result without a test. The field
// must hold its default before this call, since capture_default_str copies the current value into
// the help.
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
  // transform rather than check, because kType replaces a name by its number, which is what the
  // field then receives.
  c.add_option("-t,--type", o.write.type, "the event type, by number or by name (information, warning, error)")
      ->required()
      ->transform(kType)
      ->type_name("T|NAME");
  c.add_option("-a,--action", o.write.action, "the action (1 or more)")->required()->type_name("A");
  c.add_option("-m,--message", o.write.message, "the message number in the source's module")->required()->type_name("M");
  // Kept so that the -f callback below can ask whether the long form was given too. The parser
  // owns the option, so the pointer stays good for as long as the parser does.
  CLI::Option *fenn =
      c.add_option("--fenn-id,--fenn", o.write.fenn, "the event's fenn id (written to its report file only)")
          ->type_name("N");
  // -f was the fenn id's short name before show took it for --follow: it
  // still works for the scripts that use it, with a warning. It is out of
  // the help, and so nameless to CLI11's own checks: it makes its own.
  c.add_option_function<std::string>(
       "-f",
       [&o, fenn](const std::string &text) {
         // CLI11 runs such callbacks after it has collected the words of the command line, so the
         // clash is found whichever of the two options comes first.
         if (fenn->count() > 0) throw CLI::ExcludesError("-f", "--fenn-id");
         const char *end = text.data() + text.size();
         // Reads the number as strictly as kType does: "5x" is an error, not 5. The field may
         // already hold the 5 when this throws, but a failed parse never reaches the command.
         const std::from_chars_result read = std::from_chars(text.data(), end, o.write.fenn);
         if (read.ec != std::errc() || read.ptr != end) throw CLI::ConversionError("-f", std::vector<std::string>{text});
         // Queued rather than printed, so the warning appears only if the rest of the command line
         // parses as well.
         o.warnings.push_back("write -f is deprecated: use --fenn-id (-f is show's --follow)");
       },
       "")
      ->group("");
  c.add_option("inserts", o.write.inserts,
               "the values of the inserts that the message's template uses, in the order of their numbers "
               "(%1, %2!d!, ...; a number that the template skips takes none), or of its printf conversions "
               "(%s, %d); numbers where the template asks for them")
      ->type_name("INSERT");
  // Once the first insert is met, every later word is an insert too, even one that starts with a
  // dash. Options therefore have to come before the inserts.
  c.positionals_at_end();
}

// Most values go straight into o.show. The count, the letter-case flag, the format and the pager
// switch go into fields of o itself, and the Show handler carries them over after the parse.
void AddShowOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("-n,--lines", o.showCount, "only the newest COUNT events")->check(kCount)->type_name("COUNT");
  c.add_option("-s,--source", o.show.sources,
               "only events of this source, by number or by name (Scanner; see stats) (may be repeated)")
      ->type_name("N|NAME");
  c.add_option("-S,--since", o.show.since, "only events at or after WHEN")->check(kWhen)->type_name("WHEN");
  c.add_option("-U,--until", o.show.until, "only events at or before WHEN")->check(kWhen)->type_name("WHEN");
  // The transform runs on each value by itself, so names and numbers can be mixed when the option
  // is repeated.
  c.add_option("-t,--type", o.show.types,
               "only events of this type, by number or by name (information, warning, error) (may be repeated)")
      ->transform(kType)
      ->type_name("T|NAME");
  c.add_option("-p,--priority", o.show.priority,
               "only events whose type's syslog severity is PRIORITY or more severe, or within FROM..TO, as "
               "journalctl -p (emerg, alert, crit, err, warning, notice, info, debug or 0 to 7; the type error "
               "and above is err, warning warning, information info, 0 and below notice)")
      ->check(kPriority)
      ->type_name("PRIORITY");
  c.add_option("-m,--message", o.show.messages, "only events of this message number (may be repeated)")
      ->type_name("M");
  c.add_option("-g,--grep", o.show.grep,
               "only events whose rebuilt text matches PATTERN, an ECMAScript regular expression matched over "
               "code points in linear time (a plain word matches anywhere; no backreferences, lookahead or "
               "lookbehind); in any case when PATTERN has no capital letter, else as written; with -n the newest "
               "COUNT that match")
      ->type_name("PATTERN");
  // A plain bool cannot tell --case-sensitive=false from an absent flag, as both leave false. The
  // each() callback runs only when the flag was given and records that, so that the rule about
  // capital letters in PATTERN holds unless the user overrides it.
  c.add_flag("--case-sensitive", o.caseSensitive,
             "--grep: letters as written (--case-sensitive=false: in any case), whatever PATTERN holds")
      ->each([&o](const std::string &) { o.caseSensitiveGiven = true; });
  AddFormatOption(c, o.showFormat);
  // The delimiter splits the list before the check, so "id,type,text" is tested as three names and
  // one wrong name refuses the command line.
  c.add_option("--fields", o.show.fields,
               "with -o json or csv: only these fields, in this order, comma-separated (id, date, time, source, "
               "source_name, type, type_name, action, message, params, text)")
      ->delimiter(',')
      ->check(CLI::IsMember(EventFieldNames()))
      ->type_name("LIST");
  // Kept for --reverse below. CLI11 applies an exclusion in both directions, so the order of the
  // two options does not matter.
  CLI::Option *follow = c.add_flag(
      "-f,--follow", o.show.follow,
      "the newest 10 events (or the -n, --since, --until selection), then new ones as they arrive");
  c.add_flag("-r,--reverse", o.show.reverse, "newest first (with -n: the newest COUNT, newest first)")
      ->excludes(follow);
  c.add_flag("--no-pager", o.noPager,
             "print straight to the terminal (on a terminal the output goes through $KELMLOG_PAGER, $PAGER or "
             "less, with LESS=FRX when LESS is unset; none when that is empty or cat, with --follow, or piped; "
             "on Windows only a $KELMLOG_PAGER or $PAGER)");
  c.add_flag("--utc", o.show.style.utc, "dates in UTC (ISO 8601 with Z in json and csv) instead of local time");
  // AddSubcommands reads this footer back and puts the exit statuses after it, so it has to be set
  // in this function.
  c.footer(
      "WHEN: 2024-05-01, 2024-05-01 12:30[:45] (local time), 2024-05-01T12:30:45Z or ...+02:00 (ISO 8601\n"
      "with its zone), 12:30 (today), now, today, yesterday, tomorrow, @SECONDS (since 1970 UTC),\n"
      "-2h, +30m, -1h30m, \"2 hours ago\", 1h30m (a span without a sign: that long ago; units s, m or\n"
      "min, h, d, w, also written out). A date\n"
      "that does not exist (2024-02-30) is refused.");
}

// The SQL is one positional, so a statement with spaces must be quoted in the shell to arrive as a
// single word.
void AddQueryOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("sql", o.query.sql, "the SQL text (tables Events, Sources, Types, Params, General)")
      ->required()
      ->type_name("SQL");
  AddFormatOption(c, o.queryFormat);
  c.add_flag("--write", o.query.write,
             "let the SQL change the database, through the library as the suite's programs do (without it a "
             "statement that writes is refused, exit 77)");
}

void AddForwardOptions(CLI::App &c, ParsedCommandLine &o) {
  c.add_option("--to", o.forward.to,
               "where to: syslog (the local socket /dev/log), journal (the systemd journal), tcp:HOST:PORT (octet "
               "counting) or udp:HOST:PORT; HOST a host name, a numeric IPv4 address or an IPv6 address in brackets "
               "([::1])")
      ->required()
      ->type_name("TARGET");
  c.add_option("--socket", o.forward.socket,
               "with --to syslog or journal: this socket instead of /dev/log or /run/systemd/journal/socket")
      ->type_name("PATH");
  c.add_option("--cursor", o.forward.cursor,
               "the cursor file (default: beside the database, <database>.forward-<target>.cursor)")
      ->type_name("FILE");
  // Kept so that --oldest can exclude it: the two name different starting points for a first run.
  // --reset-cursor excludes neither, since it is what makes them apply again.
  CLI::Option *since = c.add_option("-S,--since", o.forward.since,
                                    "a first run starts after the newest event dated before WHEN (default: with the "
                                    "events that arrive from now on)")
                          ->check(kWhen)
                          ->type_name("WHEN");
  c.add_flag("--oldest", o.forward.oldest, "a first run starts with the oldest event there is")->excludes(since);
  c.add_flag("--reset-cursor", o.forward.resetCursor,
             "start as a first run (where --since or --oldest say) although the cursor file says where forward stood");
  // Stored as text, with the default "user" shown in the help. The check makes the same lookup as
  // the Forward handler, which dereferences the result. The default does not pass through the
  // check, so it must remain a name that FacilityNamed knows.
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
  c.add_option("--rate", o.forward.rate,
               "at most N messages a second, 0 for no limit (default: " + std::to_string(kDefaultUdpRate) +
                   " for udp, no limit for the others, whose receivers pace the sends)")
      ->check(CLI::Validator(
          [](std::string &text) {
            // The tests before stol keep it from throwing: it sees only digits, and at most seven
            // of them, which fit a long. Seven is also the length of 1000000, so 1000001 gets past
            // this line and is refused by the comparison, while an eight-digit text is refused
            // here even if it starts with zeros.
            const bool digits = !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
            return digits && std::stol(text) <= 1000000 ? std::string()
                                                        : "N must be a whole number from 0 to 1000000, not \"" + text + "\"";
          },
          ""))  // the type name says N once
      ->type_name("N");
  c.add_flag("--once", o.forward.once,
             "forward the events that are new since the cursor (a first run: those --since or --oldest select), "
             "then end (a receiver still away after three tries: exit 69)");
  c.footer(
      "Severity by type: information (1) info, warning (2) warning, error (3 and above) err, 0 and below\n"
      "notice. The cursor is written after each batch that the receiver took; SIGINT or SIGTERM end forward\n"
      "after the send under way, the cursor at the last event sent. With a cursor file, --since and --oldest\n"
      "apply only with --reset-cursor. WHEN as for show.");
}

// Fills either removeIds or removeBefore; the Remove handler chooses between them by whether
// removeBefore is empty.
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
  // Exactly one option must be used, so a bare "remove" is refused instead of running with an
  // empty list. The count is of options, not values: "remove 3 4 5" uses one. Global options such
  // as --db belong to the parent parser and do not count.
  c.require_option(1);
}

}  // namespace kelmlog
