// The options of each subcommand that takes some: its options, positionals
// and footer added to the subcommand's parser, filling in the parsed command
// line.
#pragma once

#include <CLI/CLI.hpp>

#include "kelmlog/cli/parsed_command_line.h"

namespace kelmlog {

void AddWriteOptions(CLI::App &command, ParsedCommandLine &o);
void AddShowOptions(CLI::App &command, ParsedCommandLine &o);
void AddQueryOptions(CLI::App &command, ParsedCommandLine &o);
void AddForwardOptions(CLI::App &command, ParsedCommandLine &o);
void AddRemoveOptions(CLI::App &command, ParsedCommandLine &o);
void AddSealOptions(CLI::App &command, ParsedCommandLine &o);
void AddVerifyOptions(CLI::App &command, ParsedCommandLine &o);

}  // namespace kelmlog
