// The placeholder lists of a context's message module, analysed once per
// message number: a loaded module cannot change, so a template's list stays
// what its first analysis found. Only the context's writing thread uses the
// cache (writes through one context do not overlap; the writer thread never
// reads templates), so it takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/text.h"
#include "platform/strings.h"
#include "write/placeholders.h"

namespace kelm {

// How a list is found the first time: GetPlaceholderList's contract.
using PlaceholderListLoader = bool (*)(platform::StringModule module, int32_t messageId, WChar *out,
                                       size_t capacity);

class PlaceholderCache {
 public:
  explicit PlaceholderCache(PlaceholderListLoader loader = GetPlaceholderList) : loader_(loader) {}
  PlaceholderCache(const PlaceholderCache &) = delete;
  PlaceholderCache &operator=(const PlaceholderCache &) = delete;

  // The list of message messageId of module: the kept one, or the loader's,
  // kept from then on when there is room. Null where the loader fails (no
  // module, no such message); such results are not kept. The text stays valid
  // until the next call or Clear. scratch (kPlaceholderListChars characters)
  // holds the list when it cannot be kept.
  const WChar *Find(platform::StringModule module, int32_t messageId, WChar *scratch);

  // Forgets every list: the module is released (a new one may get its address).
  void Clear();

  // The slots of the cache: messages that share a slot replace each other, so
  // that what it keeps stays bounded (kSlots lists of at most
  // kPlaceholderListChars characters).
  static constexpr size_t kSlots = 256;

 private:
  struct Slot {
    int32_t messageId = 0;  // 0: empty (message numbers start at 1)
    std::unique_ptr<WChar[]> list;
  };

  [[nodiscard]] bool Keep(Slot &slot, int32_t messageId, const WChar *list);

  PlaceholderListLoader loader_;
  platform::StringModule module_ = nullptr;
  Slot slots_[kSlots];
};

}  // namespace kelm
