// kelmlog's subcommands, from one table (cli/subcommands.cpp): each row's
// name, help line, options and handler.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "kelmlog/cli/parsed_command_line.h"

namespace kelmlog {

// Adds a parser for each subcommand to app, in the table's order, filling in
// line; each one's help ends with its exit statuses. Called before app has a
// footer of its own, which the subcommands would take as theirs.
void AddSubcommands(CLI::App &app, ParsedCommandLine &o);

// Runs the subcommand that app parsed; returns the exit status (kExitUsage
// when it parsed none).
int RunSubcommand(const CLI::App &app, ParsedCommandLine &o);

// Whether word names a subcommand.
bool IsSubcommand(const std::string &word);
// The subcommands' names, comma-separated.
std::string SubcommandList();

}  // namespace kelmlog
