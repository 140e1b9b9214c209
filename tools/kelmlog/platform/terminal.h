// Standard output as a person sees it: whether it is a terminal, colour
// escapes on it, and a pager that takes the output of a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelm::platform {

// Whether standard output is a terminal (a console on Windows) that takes
// ANSI colour escapes; on a Windows console, turns their processing on. Ask
// before anything else redirects standard output.
bool ColourTerminalOutput();

// A pager between a program and the terminal. Made before anything else
// redirects standard output, it keeps the terminal (a console on Windows) of
// that moment; Start then runs the pager's command by the shell (cmd.exe on
// Windows) with its standard input a pipe, its standard output that
// terminal, and PagerVariables added to its environment.
class Pager {
 public:
  Pager();
  ~Pager();  // closes the pipe and waits for the pager to end
  Pager(const Pager &) = delete;
  Pager &operator=(const Pager &) = delete;

  // Whether standard output was a terminal when the object was made.
  bool onTerminal() const { return terminal_ != -1; }
  // Runs command (by the shell); false when there is no terminal or the
  // command cannot be started.
  bool Start(const std::string &command);
  bool running() const { return pipe_ != -1; }
  // Writes all bytes to the pager; false once it has gone (its reader quit).
  bool Write(const char *data, size_t size);

 private:
  void Stop();

  intptr_t terminal_ = -1;  // a copy of the terminal's descriptor (handle)
  intptr_t pipe_ = -1;      // the pager's standard input
  intptr_t child_ = -1;     // its process
};

// The pager named by the environment: $KELMLOG_PAGER when set, else $PAGER
// when set, else SystemPager(); empty for none, and so is a name that is
// empty or "cat" (the output as it is).
std::string DefaultPagerCommand();
// The pager when the environment names none: less where it is on the PATH
// (POSIX); none on Windows, which has no pager that takes colour escapes.
std::string SystemPager();
// What the pager's environment gets beyond the program's: LESS=FRX when LESS
// is unset (quit at once when the output fits the screen, pass colours on,
// leave the screen as it is) and LESSCHARSET=utf-8 when that is unset (the
// output is UTF-8 whatever the locale).
std::vector<std::pair<std::string, std::string>> PagerVariables();

}  // namespace kelm::platform
