// The synchronous write and its two references, measured in alternating
// blocks (a block of library writes, a block of the same work done directly
// with SQLite, and now and then one floor transaction), so that the drift of
// the disk's syncs meets both sides alike. Shared by both programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "installation.h"
#include "library_driver.h"
#include "pairs.h"
#include "references.h"

namespace kelm::bench {

constexpr int kSyncRounds = 40;

// A fresh folder in memory (/dev/shm, which Wine shows as Z:\dev\shm),
// removed at the end: there no disk wait hides the CPU's work of a write.
class TmpfsFolder {
 public:
  TmpfsFolder();
  ~TmpfsFolder();
  TmpfsFolder(const TmpfsFolder &) = delete;
  TmpfsFolder &operator=(const TmpfsFolder &) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path &dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The variants both programs measure: on disk and in memory, each without
// limit and with the product's default age limit (nothing due). name is
// that of the figures (sync.<name>.library.ms).
struct SyncVariant {
  const char *name;
  bool aged;
  bool inMemory;
};
inline const SyncVariant kSyncVariants[] = {
    {"", false, false}, {"age", true, false}, {"tmpfs", false, true}, {"tmpfs.age", true, true}};

class SyncWritePair {
 public:
  // Fresh databases: the library's and one per reference. With a limit, the
  // library runs its check after every write and the direct side runs the
  // same statements (direct_limits.h); the figures are named
  // sync.<name>.library.ms and so on, else sync.library.ms. With a folder,
  // every database and the library's INI file lie there (the library's
  // given by KelmEvtLog_SetConfig), else in the installation.
  explicit SyncWritePair(const Installation &inst, const Retention &limit = Retention{},
                         const std::string &name = "",
                         const std::filesystem::path &folder = {});
  bool ok() const { return ok_; }
  // One round; the order of the sides turns with the round.
  void RunRound(int round);
  // Sets sync.library.ms, sync.direct.ms and sync.floor.ms (mean per
  // event, the name inserted after "sync."); false when a write failed or
  // the library stored other values.
  bool Report(Figures &figures) const;

 private:
  struct Side {
    int64_t ns = 0;
    int64_t events = 0;
  };
  void LibraryBlock();
  void DirectBlock();
  void FloorTransaction();

  const Installation &inst_;
  Retention limit_;
  std::string prefix_;
  std::filesystem::path directPath_;
  std::unique_ptr<Context> context_;
  std::unique_ptr<PreparedStore> floor_;
  Side library_, direct_, floorSide_;
  bool ok_ = false;
};

}  // namespace kelm::bench
