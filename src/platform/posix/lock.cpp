// Named locks on POSIX with the behaviour of a Windows named mutex. One
// process-wide object per lock file holds the in-process state: the owning
// thread, its recursion depth and the descriptor that holds the file lock.
// Only the thread that takes the lock for the process waits on the file lock;
// the other threads of the process wait on the object's condition, because an
// open-file-description lock does not exclude threads that share it.
//
// A child made by fork starts with every lock free for it: the threads that
// owned them in the parent are not in the child, and the descriptors it
// inherited share the parent's lock, which stays the parent's.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/lock.h"
#include "platform/posix/lock_file.h"

namespace kelm::platform {
namespace {

struct SharedLock {
  std::string path;
  unsigned mode = 0;  // of the lock file when this process makes it
  std::condition_variable released;
  std::thread::id owner;    // none while free
  uint64_t generation = 0;  // counts the times the lock was taken
  int depth = 0;            // holds of the owner, over all handles
  posix::LockFile file;     // holds the file lock while owned; kept open between holds
  int handles = 0;
};

struct Handle {
  SharedLock *shared;
  uint64_t generation;  // the ownership its holds belong to
  int holds;
};

// Never destroyed: threads that end after the process began to exit still
// find them.
std::mutex &StateMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}

std::map<std::string, SharedLock *> &Locks() {
  static auto *locks = new std::map<std::string, SharedLock *>;
  return *locks;
}

void DropOwnership(SharedLock *s) {
  posix::UnlockFile(s->file);
  s->depth = 0;
  s->owner = std::thread::id();
  s->released.notify_all();
}

void FreeIfUnused(SharedLock *s) {
  if (s->handles > 0 || s->owner != std::thread::id()) return;
  posix::CloseLockFile(s->file);
  Locks().erase(s->path);
  delete s;
}

int HoldsOfCaller(const Handle *h) {
  const SharedLock *s = h->shared;
  if (s->owner != std::this_thread::get_id() || h->generation != s->generation) return 0;
  return h->holds;
}

void CountHold(Handle *h) {
  if (h->generation != h->shared->generation) {
    h->generation = h->shared->generation;
    h->holds = 0;
  }
  ++h->holds;
}

// A thread that ends while it holds locks abandons them, as a Windows thread
// abandons its mutexes: the next waiter gets the lock.
void AbandonLocksOf(std::thread::id thread) {
  std::lock_guard<std::mutex> guard(StateMutex());
  for (auto it = Locks().begin(); it != Locks().end();) {
    SharedLock *s = (it++)->second;
    if (s->owner != thread || s->depth == 0) continue;
    DropOwnership(s);
    FreeIfUnused(s);
  }
}

// Fork: the state mutex is held across it, so that the child finds the
// table whole and the mutex free.
void BeforeFork() { StateMutex().lock(); }
void AfterForkInParent() { StateMutex().unlock(); }
void AfterForkInChild() {
  for (auto &entry : Locks()) {
    SharedLock *s = entry.second;
    // Threads of the parent may have waited on it: a fresh one, the old one
    // left as it is.
    new (&s->released) std::condition_variable;
    // The kept descriptor shares the parent's open file description: the
    // parent's lock stays the parent's, and the child opens its own.
    posix::CloseLockFile(s->file);
    s->owner = std::thread::id();
    s->depth = 0;
    ++s->generation;  // holds counted before the fork are void
  }
  StateMutex().unlock();
}

__attribute__((constructor)) void WatchForks() {
  pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
}

struct ThreadEndWatch {
  bool armed = false;
  ~ThreadEndWatch() {
    if (armed) AbandonLocksOf(std::this_thread::get_id());
  }
};
thread_local ThreadEndWatch threadEndWatch;

}  // namespace

NamedLockHandle OpenNamedLock(const WChar *name, const WChar *guardedFile, NamedLockError *error) {
  if (error) *error = NamedLockError::Failed;
  try {
    posix::LockPlace place = posix::LockFilePlace(name, guardedFile);
    if (place.untrusted && error) *error = NamedLockError::Untrusted;
    const std::string &path = place.path;
    if (path.empty()) return nullptr;
    std::lock_guard<std::mutex> guard(StateMutex());
    SharedLock *&s = Locks()[path];
    if (!s) {
      s = new (std::nothrow) SharedLock;
      if (!s) {
        Locks().erase(path);
        return nullptr;
      }
      s->path = path;
      s->mode = place.mode;
    }
    Handle *h = new (std::nothrow) Handle{s, 0, 0};
    if (!h) {
      FreeIfUnused(s);
      return nullptr;
    }
    ++s->handles;
    if (error) *error = NamedLockError::None;
    return h;
  } catch (...) {
    return nullptr;
  }
}

void CloseNamedLock(NamedLockHandle lock) {
  if (!lock) return;
  Handle *h = static_cast<Handle *>(lock);
  SharedLock *s = h->shared;
  std::lock_guard<std::mutex> guard(StateMutex());
  int holds = HoldsOfCaller(h);
  if (holds > 0) {
    s->depth -= holds;
    if (s->depth <= 0) DropOwnership(s);
  }
  --s->handles;
  delete h;
  FreeIfUnused(s);
}

bool AcquireNamedLock(NamedLockHandle lock) {
  if (!lock) return false;
  Handle *h = static_cast<Handle *>(lock);
  SharedLock *s = h->shared;
  const std::thread::id me = std::this_thread::get_id();
  threadEndWatch.armed = true;
  std::unique_lock<std::mutex> guard(StateMutex());
  if (s->owner == me) {
    ++s->depth;
    CountHold(h);
    return true;
  }
  s->released.wait(guard, [s] { return s->owner == std::thread::id(); });
  s->owner = me;  // taken for this process: its other threads wait above
  guard.unlock();
  // Only the owner touches the kept file, so it is used outside the mutex.
  const bool locked = posix::LockFileWait(s->path, s->mode, s->file);
  guard.lock();
  if (!locked) {
    DropOwnership(s);
    return false;
  }
  s->depth = 1;
  ++s->generation;
  CountHold(h);
  return true;
}

void ReleaseNamedLock(NamedLockHandle lock) {
  if (!lock) return;
  Handle *h = static_cast<Handle *>(lock);
  SharedLock *s = h->shared;
  std::lock_guard<std::mutex> guard(StateMutex());
  if (HoldsOfCaller(h) == 0) return;
  --h->holds;
  if (--s->depth == 0) DropOwnership(s);
}

// There is no version split on POSIX: every process uses the same name.
bool SystemNewerThan50() { return true; }
int32_t Wow64Flag() { return 0; }

}  // namespace kelm::platform
