#include "db/kept_counts.h"

#include <array>
#include <mutex>

#include "platform/fork.h"

namespace kelm {
namespace {

// A few files at most: the database of the installation, and the files that
// took its place while the process ran. The one used least recently goes
// first.
constexpr size_t kFiles = 8;

// Its mutex is held across forks: a child finds the table whole.
struct Table {
  Table() { platform::HoldAcrossForks(lock); }
  std::mutex lock;
  std::array<KeptEventCount, kFiles> slots{};
  std::array<uint64_t, kFiles> used{};
  uint64_t uses = 0;
};

Table &Kept() {
  static Table table;
  return table;
}

bool SameFile(const KeptEventCount &k, uint64_t identity, int64_t created) {
  return k.known && k.identity == identity && k.created == created;
}

}  // namespace

bool FindKeptCount(uint64_t identity, int64_t created, KeptEventCount *kept) {
  if (identity == 0) return false;
  Table &t = Kept();
  std::lock_guard<std::mutex> hold(t.lock);
  for (size_t i = 0; i < kFiles; ++i)
    if (SameFile(t.slots[i], identity, created)) {
      t.used[i] = ++t.uses;
      *kept = t.slots[i];
      return true;
    }
  return false;
}

void KeepCount(const KeptEventCount &kept) {
  if (!kept.known || kept.identity == 0) return;
  Table &t = Kept();
  std::lock_guard<std::mutex> hold(t.lock);
  size_t slot = 0;
  for (size_t i = 0; i < kFiles; ++i) {
    if (SameFile(t.slots[i], kept.identity, kept.created)) {
      slot = i;
      break;
    }
    if (t.used[i] < t.used[slot]) slot = i;
  }
  t.slots[slot] = kept;
  t.used[slot] = ++t.uses;
}

void ForgetKeptCount(uint64_t identity, int64_t created) {
  Table &t = Kept();
  std::lock_guard<std::mutex> hold(t.lock);
  for (KeptEventCount &k : t.slots)
    if (SameFile(k, identity, created)) k = KeptEventCount{};
}

}  // namespace kelm
