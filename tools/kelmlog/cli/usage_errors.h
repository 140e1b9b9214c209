// A bad command line as kelmlog reports it: one line in kelmlog's words that
// says what is wrong, then where to read more.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kelmlog {

// What error says, as a sentence of kelmlog's. app is kelmlog's parser,
// command the subcommand being parsed (null for none): their options give
// the names the help shows.
std::string UsageSentence(const CLI::App &app, const CLI::App *command, const CLI::ParseError &error);

// Prints "kelmlog: SENTENCE" and the line that names the help of command
// (empty: kelmlog's own) to standard error; returns the usage status.
int ReportUsageError(const std::string &command, const std::string &sentence);

}  // namespace kelmlog
