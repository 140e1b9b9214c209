/*
 * Starts a program with posix_spawn and follows it by its process id until it is reaped. Both
 * constructors go through Start, which sets started_ and handle_ for Wait, Kill and the
 * destructor. Wait sets ended_ once it has collected the child; from then on the system may give
 * the id to another process, so nothing signals it any more.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

extern char **environ;

namespace kelm::test {

ChildProcess::ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args,
                           const std::filesystem::path &outFile, const std::filesystem::path &errFile) {
  Start(program, args, &outFile, &errFile);
}

ChildProcess::ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args) {
  Start(program, args, nullptr, nullptr);
}

void ChildProcess::Start(const std::filesystem::path &program, const std::vector<std::string> &args,
                         const std::filesystem::path *outFile, const std::filesystem::path *errFile) {
  // argv points into these strings, so the list must be complete before the first data() is taken
  // and must outlive the spawn.
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFile)
    posix_spawn_file_actions_addopen(&actions, 1, outFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFile)
    posix_spawn_file_actions_addopen(&actions, 2, errFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  started_ = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  handle_ = pid;
}

ChildProcess::~ChildProcess() {
  if (started_ && !ended_) {
    Kill();
    Wait();
  }
}

int ChildProcess::Wait() {
  if (!started_) return -1;
  if (ended_) return status_;
  int status = 0;
  while (waitpid(static_cast<pid_t>(handle_), &status, 0) < 0) {
  }
  ended_ = true;
  // A signal becomes 128 plus its number: a child ended by Kill (SIGKILL, 9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

void ChildProcess::Kill() {
  if (started_ && !ended_) kill(static_cast<pid_t>(handle_), SIGKILL);
}

}  // namespace kelm::test
