// kelmlog's own output: what it prints to standard output (through the
// pager when one runs), its warnings, and the engine's messages that the
// library prints.
#pragma once

#include <string>

#include "kelmlog/platform/program_output.h"
#include "kelmlog/platform/terminal.h"

namespace kelmlog {

// Prints to kelmlog's standard output (UTF-8) at once; throws Failure when
// it cannot be written.
void Print(const std::string &text);
// Where Print writes from now on (null: the C runtime's standard output).
void SetProgramOutput(kelm::platform::ProgramOutput *output);
// The engine's message that the library printed last ("Error executing
// query: ..."), without its prefix; empty for none. Forget before a call.
std::string TakeEngineMessage();
void ForgetEngineMessage();
// Starts the pager (DefaultPagerCommand) if there is one; Print then writes
// to it, and throws PagerClosed once its reader has quit.
void StartPager(kelm::platform::Pager &pager);
// Prints "kelmlog: warning: ..." to standard error.
void Warn(const std::string &text);

}  // namespace kelmlog
