// Another process that holds the event database's lock, for the measurement
// of the submitter's cost while the writer waits for it:
//   kelm_bench_lock_holder CONTROLFOLDER
// For N = 0, 1, ...: waits for the file take-N in the folder, takes the lock,
// creates held-N, waits for release-N and gives the lock up. The file quit
// ends it at any step (the lock is given up); it creates done as it ends.
// It gives up by itself after two minutes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/text.h"
#include "db/database.h"
#include "platform/files.h"
#include "platform/lock.h"

namespace {

using Clock = std::chrono::steady_clock;

std::u16string ControlFile(const std::u16string &folder, const std::string &name) {
  return folder + kelm::Utf8ToUtf16(name);
}

bool Exists(const std::u16string &path) { return kelm::platform::FileExists(path.c_str()); }

void Create(const std::u16string &path) { kelm::platform::NewFile file(path.c_str()); }

// Waits for the file; false when quit appears or time is up.
bool WaitFor(const std::u16string &path, const std::u16string &quit, Clock::time_point deadline) {
  while (!Exists(path)) {
    if (Exists(quit) || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelm_bench_lock_holder CONTROLFOLDER\n");
    return 1;
  }
  std::u16string folder = kelm::Utf8ToUtf16(argv[1]);
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  const std::u16string quit = ControlFile(folder, "quit");
  kelm::WChar name[kelm::kPathChars];
  kelm::MakeMutexName(kelm::kDbMutexBaseName, name, kelm::kPathChars);
  kelm::platform::NamedLockHandle lock = kelm::platform::OpenNamedLock(name);
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = lock ? 0 : 2;
  for (int round = 0; lock; ++round) {
    const std::string n = std::to_string(round);
    if (!WaitFor(ControlFile(folder, "take-" + n), quit, deadline)) break;
    if (!kelm::platform::AcquireNamedLock(lock)) {
      status = 3;
      break;
    }
    Create(ControlFile(folder, "held-" + n));
    WaitFor(ControlFile(folder, "release-" + n), quit, deadline);
    kelm::platform::ReleaseNamedLock(lock);
  }
  kelm::platform::CloseNamedLock(lock);
  Create(ControlFile(folder, "done"));
  return status;
}
