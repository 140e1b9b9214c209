// Standard output as a person sees it: whether it is a terminal, colour
// escapes on it, and a pager that takes the output of a command.
#pragma once

#include <cstddef>
#include <string>

namespace kelm::platform {

// Whether standard output is a terminal (a console on Windows) that takes
// ANSI colour escapes; on a Windows console, turns their processing on. Ask
// before anything else redirects standard output.
bool ColourTerminalOutput();

// A pager between a program and the terminal. Made before anything else
// redirects standard output, it keeps the terminal of that moment; Start
// then runs the pager's command with its standard input a pipe and its
// standard output that terminal. On Windows there is none (Start is false).
class Pager {
 public:
  Pager();
  ~Pager();  // closes the pipe and waits for the pager to end
  Pager(const Pager &) = delete;
  Pager &operator=(const Pager &) = delete;

  // Whether standard output was a terminal when the object was made.
  bool onTerminal() const { return terminal_ >= 0; }
  // Runs command (by the shell); false when there is no terminal or the
  // command cannot be started.
  bool Start(const std::string &command);
  bool running() const { return pipe_ >= 0; }
  // Writes all bytes to the pager; false once it has gone (its reader quit).
  bool Write(const char *data, size_t size);

 private:
  void Stop();

  int terminal_ = -1;  // a copy of the terminal's descriptor
  int pipe_ = -1;      // the pager's standard input
  long child_ = -1;    // its process
};

// The pager named by the environment: $PAGER when set and not empty, else
// "less -R" where less is on the PATH; empty for none.
std::string DefaultPagerCommand();

}  // namespace kelm::platform
