// A program started as a separate process, with its standard output and
// error written to files. Each platform has its own side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm::test {

class ChildProcess {
 public:
  // Starts program with the arguments (UTF-8); standard input is empty.
  ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args,
               const std::filesystem::path &outFile, const std::filesystem::path &errFile);
  // The same with this process's own standard output and error.
  ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args);
  // Kills the process if it still runs, and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool started() const { return started_; }
  // Waits for the end; the exit status (128 + signal when killed on POSIX).
  int Wait();
  void Kill();

 private:
  void Start(const std::filesystem::path &program, const std::vector<std::string> &args,
             const std::filesystem::path *outFile, const std::filesystem::path *errFile);

  bool started_ = false;
  bool ended_ = false;
  int status_ = -1;
  intptr_t handle_ = 0;  // the process id on POSIX, the process handle on Windows
};

}  // namespace kelm::test
