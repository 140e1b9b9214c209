// CLI11's texts ("--type is required", "Could not convert: ...") read as
// kelmlog's own: each form of them that kelmlog's options can meet has a
// rule here. A text that no rule knows is passed on as it is.
#include "kelmlog/cli/usage_errors.h"

#include <cstdio>
#include <regex>
#include <vector>

#include "kelmlog/program/errors.h"

namespace kelmlog {
namespace {

// The parsers that a message's names are looked up in, the command's first.
struct Where {
  const CLI::App &app;
  const CLI::App *command;

  const CLI::Option *Option(const std::string &name) const {
    const CLI::Option *option = command ? command->get_option_no_throw(name) : nullptr;
    return option ? option : app.get_option_no_throw(name);
  }
  // "show", or "kelmlog" at the top level.
  std::string Command() const { return command ? command->get_name() : "kelmlog"; }
};

// An option's placeholder as the help shows it: its type name without the
// checks that CLI11 appends after a colon.
std::string Placeholder(const CLI::Option &option) {
  const std::string type = option.get_type_name();
  return type.substr(0, type.find(':'));
}

// How a sentence names an option: a positional by its placeholder ("ID"),
// any other by the name CLI11 gave ("--lines").
std::string Named(const Where &where, const std::string &name) {
  const CLI::Option *option = where.Option(name);
  return option && !option->nonpositional() ? Placeholder(*option) : name;
}

// The same with its placeholder: "--type T", or "SQL" for a positional.
std::string NamedWithValue(const Where &where, const std::string &name) {
  const CLI::Option *option = where.Option(name);
  if (!option || !option->nonpositional()) return Named(where, name);
  const std::string placeholder = Placeholder(*option);
  return placeholder.empty() ? name : name + " " + placeholder;
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// "a, b or c" of a comma-separated list, each named by how.
template <typename Name>
std::string Alternatives(const std::string &list, const char *lastJoin, Name how) {
  std::vector<std::string> items;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    items.push_back(how(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ") + items[i];
  return text;
}

bool IsWholeNumber(const std::string &text) {
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

// Extra words: an option that the command does not have, or arguments
// beyond those it takes, in the order of the command line.
std::string Extras(const Where &where) {
  const std::vector<std::string> extra = where.app.remaining(true);
  if (extra.empty()) return "unexpected arguments";
  const std::string &first = extra.front();
  // An option's name left over is one after "--", where it is an argument.
  if (first.size() > 1 && first[0] == '-' && !where.Option(first)) return where.Command() + " has no option " + first;
  std::string list;
  for (const std::string &word : extra) list += (list.empty() ? "" : ", ") + Quoted(word);
  return "too many arguments for " + where.Command() + ": " + list;
}

using Match = std::smatch;

// Whether error is of CLI11's class Error. (Its name does not tell: some of
// CLI11's errors carry the name of the parser instead.)
template <typename Error>
bool Is(const CLI::ParseError &error) {
  return dynamic_cast<const Error *>(&error) != nullptr;
}

struct Rule {
  bool (*of)(const CLI::ParseError &error);
  std::regex form;
  std::string (*sentence)(const Where &where, const Match &m);
};

const std::vector<Rule> &Rules() {
  static const std::vector<Rule> rules = {
      {Is<CLI::ArgumentMismatch>, std::regex("(.+): At Most (\\d+) required but received (\\d+)"),
       [](const Where &w, const Match &m) {
         return m[2] == "1" ? Named(w, m[1]) + " is given " + m[3].str() + " times: give it once"
                            : Named(w, m[1]) + " takes at most " + m[2].str() + " values, not " + m[3].str();
       }},
      {Is<CLI::ArgumentMismatch>, std::regex("(.+): At least (\\d+) required but received (\\d+)"),
       [](const Where &w, const Match &m) {
         return Named(w, m[1]) + " takes at least " + m[2].str() + " values, not " + m[3].str();
       }},
      {Is<CLI::ArgumentMismatch>, std::regex("(.+): \\d+ required (.*) missing"),
       [](const Where &w, const Match &m) {
         return Named(w, m[1]) + " needs a value" + (m[2].length() ? " (" + m[2].str() + ")" : std::string());
       }},
      {Is<CLI::ArgumentMismatch>, std::regex("Expected (exactly|at least) (\\d+) arguments to (.+), got (\\d+)"),
       [](const Where &w, const Match &m) {
         return Named(w, m[3]) + " takes " + (m[1] == "exactly" ? "" : "at least ") + m[2].str() + " values, not " +
                m[4].str();
       }},
      {Is<CLI::RequiredError>, std::regex("Exactly 1 option from \\[(.+)\\] is required"),
       [](const Where &w, const Match &m) {
         return w.Command() + " needs " +
                Alternatives(m[1], " or ", [&](const std::string &name) { return NamedWithValue(w, name); });
       }},
      {Is<CLI::RequiredError>, std::regex("Exactly 1 option from \\[(.+)\\] is required and \\d+ were given"),
       [](const Where &w, const Match &m) {
         return w.Command() + " takes only one of " +
                Alternatives(m[1], " and ", [&](const std::string &name) { return Named(w, name); });
       }},
      {Is<CLI::RequiredError>, std::regex("A subcommand (is )?required"),
       [](const Where &w, const Match &) {
         std::string names;
         if (w.command)
           for (const CLI::App *sub : w.command->get_subcommands({}))
             names += (names.empty() ? "" : ", ") + sub->get_name();
         return w.Command() + " needs one of its commands: " + names;
       }},
      {Is<CLI::RequiredError>, std::regex("(.+) is required"),
       [](const Where &w, const Match &m) { return w.Command() + " needs " + NamedWithValue(w, m[1]); }},
      {Is<CLI::ConversionError>, std::regex("Could not convert: (.+) = (.*)"),
       [](const Where &w, const Match &m) {
         const CLI::Option *option = w.Option(m[1]);
         if (option && option->get_expected_max() == 0)  // a flag, given a value it cannot read
           return m[1].str() + " takes no value, not " + Quoted(m[2]);
         return IsWholeNumber(m[2]) ? Named(w, m[1]) + " cannot be " + m[2].str() + ": the number is out of range"
                                    : Named(w, m[1]) + " must be a whole number, not " + Quoted(m[2]);
       }},
      {Is<CLI::ConversionError>, std::regex("The value (.*) is not an allowed value for (.+)"),
       [](const Where &w, const Match &m) { return Named(w, m[2]) + " cannot be " + Quoted(m[1]); }},
      {Is<CLI::ValidationError>, std::regex("(.+): (.*) not in \\{(.*)\\}"),
       [](const Where &w, const Match &m) {
         return Named(w, m[1]) + " must be one of " +
                Alternatives(m[3], " or ", [](const std::string &item) { return item; }) + ", not " + Quoted(m[2]);
       }},
      {Is<CLI::ValidationError>, std::regex("(.+): Value (.*) not in range (.+) to (.+)"),
       [](const Where &w, const Match &m) {
         return Named(w, m[1]) + " must be a whole number from " + m[3].str() + " to " + m[4].str() + ", not " +
                Quoted(m[2]);
       }},
      {Is<CLI::ValidationError>, std::regex("(.+?): (.+)"),  // kelmlog's own checks say the rest
       [](const Where &w, const Match &m) { return Named(w, m[1]) + ": " + m[2].str(); }},
      {Is<CLI::ExcludesError>, std::regex("(.+) excludes (.+)"),
       [](const Where &w, const Match &m) {
         return Named(w, m[1]) + " and " + Named(w, m[2]) + " cannot be given together";
       }},
      {Is<CLI::RequiresError>, std::regex("(.+) requires (.+)"),
       [](const Where &w, const Match &m) { return Named(w, m[1]) + " needs " + Named(w, m[2]) + " as well"; }},
  };
  return rules;
}

}  // namespace

std::string UsageSentence(const CLI::App &app, const CLI::App *command, const CLI::ParseError &error) {
  const Where where{app, command};
  if (Is<CLI::ExtrasError>(error)) return Extras(where);
  const std::string text = error.what();
  Match m;
  for (const Rule &rule : Rules())
    if (rule.of(error) && std::regex_match(text, m, rule.form)) return rule.sentence(where, m);
  return text;
}

int ReportUsageError(const std::string &command, const std::string &sentence) {
  std::string line = sentence;
  for (char &c : line)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string help = command.empty() ? "Run 'kelmlog --help' for the commands and options."
                                           : "Run 'kelmlog " + command + " --help' for the options.";
  std::fprintf(stderr, "kelmlog: %s\n%s\n", line.c_str(), help.c_str());
  return kExitUsage;
}

}  // namespace kelmlog
