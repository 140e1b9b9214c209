// Writes of the SQLite engine that fail on demand, as a full disk or a
// failing device makes them fail: the engine's own operating-system layer is
// given a write function of ours (through its published way to replace a
// system call), which fails the nth write from arming on. The engine is the
// library file that the code under test loads, so both share it in this
// process. One at a time.
#pragma once

#include <string>

#include "platform/modules.h"

namespace kelm::test {

enum class WriteFault { DiskFull, IoError };

// The engine's layout of its operating-system layer, as far as its system
// calls (the published sqlite3_vfs record, versions 1 to 3).
struct EngineVfs {
  int version, fileSize, maxPathname;
  EngineVfs *next;
  const char *name;
  void *appData;
  void *open, *remove, *access, *fullPathname, *dlOpen, *dlError, *dlSym, *dlClose, *randomness, *sleep,
      *currentTime, *getLastError, *currentTimeInt64;
  int (*setSystemCall)(EngineVfs *, const char *, void (*)());
  void (*(*getSystemCall)(EngineVfs *, const char *))();
  const char *(*nextSystemCall)(EngineVfs *, const char *);
};

class WriteFaults {
 public:
  explicit WriteFaults(const std::u16string &sqliteLibrary);
  // Puts the engine's own write functions back.
  ~WriteFaults();
  WriteFaults(const WriteFaults &) = delete;
  WriteFaults &operator=(const WriteFaults &) = delete;

  // False when the engine's writes could not be replaced.
  bool ok() const { return swapped_ > 0; }
  // The nth write from now fails; 0 disarms. Writes are counted from here.
  void Arm(int nth, WriteFault kind = WriteFault::DiskFull);
  int Writes() const;
  int Failed() const;

 private:
  platform::ModuleHandle module_ = nullptr;
  EngineVfs *vfs_ = nullptr;
  int swapped_ = 0;
};

// The platform's side: swaps the write calls of the engine's layer for ours
// (the originals kept for our functions to call and for Restore); returns
// how many were swapped.
int SwapEngineWrites(EngineVfs *vfs);
void RestoreEngineWrites(EngineVfs *vfs);
// Counting and arming, shared by the platform's write functions: counts one
// write, true when it is to fail; and the kind of failure armed.
bool WriteShouldFail();
WriteFault ArmedWriteFault();

}  // namespace kelm::test
