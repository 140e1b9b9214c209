/*
 * Keeps placeholder lists for one module at a time, one per slot. Find answers from the slot or
 * calls the loader and has Keep copy the result; a different module empties the table first.
 */
#include "write/placeholder_cache.h"

#include "platform/fail_points.h"

namespace kelm {

const WChar *PlaceholderCache::Find(platform::StringModule module, int32_t messageId, WChar *scratch) {
  if (!module) return nullptr;
  if (module != module_) {
    Clear();
    module_ = module;
  }
  // Numbers 1 and 257 share slot 1, so the stored number is compared too.
  Slot &slot = slots_[static_cast<uint32_t>(messageId) % kSlots];
  if (slot.messageId == messageId && slot.list) return slot.list.get();
  if (!loader_(module, messageId, scratch, kPlaceholderListChars)) return nullptr;
  // Without memory to keep it the list is still good for this write.
  return Keep(slot, messageId, scratch) ? slot.list.get() : scratch;
}

bool PlaceholderCache::Keep(Slot &slot, int32_t messageId, const WChar *list) {
  const size_t chars = WLength(list) + 1;
  std::unique_ptr<WChar[]> copy(platform::NewZeroedArray<WChar>(chars));
  if (!copy) return false;
  WCopy(copy.get(), chars, list);
  // Replaced only once the copy exists: a failed allocation leaves the slot's old list usable.
  slot.list = std::move(copy);
  slot.messageId = messageId;
  return true;
}

void PlaceholderCache::Clear() {
  for (Slot &slot : slots_) {
    slot.list.reset();
    slot.messageId = 0;
  }
  module_ = nullptr;
}

}  // namespace kelm
