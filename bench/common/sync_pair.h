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

class SyncWritePair {
 public:
  // Fresh databases: the library's and one per reference. With a limit, the
  // library runs its check after every write and the direct side runs the
  // same statements (direct_limits.h); the figures are named
  // sync.<name>.library.ms and so on, else sync.library.ms.
  explicit SyncWritePair(const Installation &inst, const Retention &limit = Retention{},
                         const std::string &name = "");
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
