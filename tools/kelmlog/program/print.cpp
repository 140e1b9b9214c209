/*
 * Sends printed text to the running pager, else to the set ProgramOutput, else to the C runtime's
 * stdout. Both pointers are borrowed, so the objects must outlive their use here. A failed write
 * throws: PagerClosed for the pager, Failure with kExitIoError otherwise.
 */
#include "kelmlog/program/print.h"

#include <cstdio>

#include "kelmlog/program/errors.h"

namespace kelmlog {

namespace {
kelm::platform::ProgramOutput *programOutput = nullptr;
kelm::platform::Pager *runningPager = nullptr;
}  // namespace

void SetProgramOutput(kelm::platform::ProgramOutput *output) { programOutput = output; }

std::string TakeEngineMessage() {
  static const std::string prefix = "Error executing query: ";
  const std::string line = programOutput ? programOutput->TakeOthersLine() : std::string();
  // Another line printed by the library gives an empty result, as does no line.
  return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : std::string();
}

void ForgetEngineMessage() {
  if (programOutput) programOutput->ForgetOthersLine();
}

void StartPager(kelm::platform::Pager &pager) {
  // When Start returns false, runningPager is unchanged and Print goes on writing where it did.
  if (pager.Start(kelm::platform::DefaultPagerCommand())) runningPager = &pager;
}

void Print(const std::string &text) {
  if (text.empty()) return;
  if (runningPager) {
    if (!runningPager->Write(text.data(), text.size())) throw PagerClosed();
    return;
  }
  const bool written = programOutput ? programOutput->Write(text.data(), text.size())
                                     : std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                                           std::fflush(stdout) == 0;
  if (!written) throw Failure(kExitIoError, "cannot write to standard output");
}

void Warn(const std::string &text) { std::fprintf(stderr, "kelmlog: warning: %s\n", text.c_str()); }

}  // namespace kelmlog
