// The unix layer of the engine writes through write(), pwrite() or
// pwrite64(), whichever its build chose: each one it has is replaced.
#include "support/write_faults.h"

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

namespace kelm::test {
namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);
using PwriteFn = ssize_t (*)(int, const void *, size_t, off_t);
using Pwrite64Fn = ssize_t (*)(int, const void *, size_t, off64_t);

WriteFn realWrite = nullptr;
PwriteFn realPwrite = nullptr;
Pwrite64Fn realPwrite64 = nullptr;

bool Fail() {
  if (!WriteShouldFail()) return false;
  errno = ArmedWriteFault() == WriteFault::DiskFull ? ENOSPC : EIO;
  return true;
}

ssize_t FaultyWrite(int fd, const void *data, size_t size) { return Fail() ? -1 : realWrite(fd, data, size); }
ssize_t FaultyPwrite(int fd, const void *data, size_t size, off_t at) {
  return Fail() ? -1 : realPwrite(fd, data, size, at);
}
ssize_t FaultyPwrite64(int fd, const void *data, size_t size, off64_t at) {
  return Fail() ? -1 : realPwrite64(fd, data, size, at);
}

template <class Fn>
int Swap(EngineVfs *vfs, const char *name, Fn &real, Fn faulty) {
  real = reinterpret_cast<Fn>(vfs->getSystemCall(vfs, name));
  if (!real) return 0;  // not used by this build of the engine
  return vfs->setSystemCall(vfs, name, reinterpret_cast<void (*)()>(faulty)) == 0 ? 1 : 0;
}

}  // namespace

int SwapEngineWrites(EngineVfs *vfs) {
  return Swap(vfs, "write", realWrite, &FaultyWrite) + Swap(vfs, "pwrite", realPwrite, &FaultyPwrite) +
         Swap(vfs, "pwrite64", realPwrite64, &FaultyPwrite64);
}

void RestoreEngineWrites(EngineVfs *vfs) {
  // A null pointer gives each call its original back.
  vfs->setSystemCall(vfs, nullptr, nullptr);
}

}  // namespace kelm::test
