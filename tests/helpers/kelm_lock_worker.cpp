// A process for the lock tests. Takes the named lock, adds one to the number
// in a counter file and releases the lock, many times, from several threads
// with a handle each. With "die" it adds one while holding the lock and ends
// at once, without releasing it.
//   kelm_lock_worker LOCKNAME COUNTERFILE ITERATIONS THREADS [die]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/lock.h"

namespace {

bool AddOne(const char *file) {
  int value = 0;
  FILE *in = std::fopen(file, "rb");
  if (!in) return false;
  bool read = std::fscanf(in, "%d", &value) == 1;
  std::fclose(in);
  if (!read) return false;
  std::this_thread::yield();  // widen the window a missing lock would leave open
  FILE *out = std::fopen(file, "wb");
  if (!out) return false;
  std::fprintf(out, "%d", value + 1);
  return std::fclose(out) == 0;
}

bool Work(const std::u16string &lockName, const char *file, int iterations) {
  kelm::platform::NamedLockHandle lock = kelm::platform::OpenNamedLock(lockName.c_str());
  if (!lock) return false;
  bool ok = true;
  for (int i = 0; i < iterations && ok; ++i) {
    if (!kelm::platform::AcquireNamedLock(lock)) {
      ok = false;
      break;
    }
    ok = AddOne(file);
    kelm::platform::ReleaseNamedLock(lock);
  }
  kelm::platform::CloseNamedLock(lock);
  return ok;
}

[[noreturn]] void DieHolding(const std::u16string &lockName, const char *file) {
  kelm::platform::NamedLockHandle lock = kelm::platform::OpenNamedLock(lockName.c_str());
  if (!lock || !kelm::platform::AcquireNamedLock(lock) || !AddOne(file)) std::_Exit(2);
  std::raise(SIGTERM);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: kelm_lock_worker LOCKNAME COUNTERFILE ITERATIONS THREADS [die]\n");
    return 1;
  }
  const std::u16string lockName = kelm::Utf8ToUtf16(argv[1]);
  const char *file = argv[2];
  if (argc > 5 && std::strcmp(argv[5], "die") == 0) DieHolding(lockName, file);
  const int iterations = std::atoi(argv[3]);
  const int threads = std::atoi(argv[4]);
  std::vector<char> results(static_cast<size_t>(threads), 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] { results[t] = Work(lockName, file, iterations); });
  for (std::thread &w : workers) w.join();
  for (char ok : results)
    if (!ok) return 2;
  return 0;
}
