#include "support/write_faults.h"

#include <atomic>

namespace kelm::test {
namespace {

std::atomic<int> armedAt{0};
std::atomic<int> writes{0};
std::atomic<int> failed{0};
std::atomic<int> kind{0};

}  // namespace

bool WriteShouldFail() {
  const int n = ++writes;
  const int at = armedAt.load();
  if (at == 0 || n != at) return false;
  ++failed;
  return true;
}

WriteFault ArmedWriteFault() { return static_cast<WriteFault>(kind.load()); }

WriteFaults::WriteFaults(const std::u16string &sqliteLibrary) {
  module_ = platform::OpenLibrary(sqliteLibrary.c_str());
  EngineVfs *(*find)(const char *) = nullptr;
  if (!module_ || !platform::ResolveSymbol(module_, "sqlite3_vfs_find", find)) return;
  vfs_ = find(nullptr);
  if (!vfs_ || vfs_->version < 3 || !vfs_->setSystemCall) return;
  Arm(0);
  swapped_ = SwapEngineWrites(vfs_);
}

WriteFaults::~WriteFaults() {
  Arm(0);
  if (swapped_) RestoreEngineWrites(vfs_);
  if (module_) platform::CloseLibrary(module_);
}

void WriteFaults::Arm(int nth, WriteFault fault) {
  armedAt = 0;
  kind = static_cast<int>(fault);
  writes = 0;
  failed = 0;
  armedAt = nth;
}

int WriteFaults::Writes() const { return writes.load(); }
int WriteFaults::Failed() const { return failed.load(); }

}  // namespace kelm::test
