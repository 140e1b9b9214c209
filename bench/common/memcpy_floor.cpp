/*
 * Push prepares an item completely before it takes the lock and links it in at the head, so the
 * list runs newest first; Clear frees it from there.
 */
#include "memcpy_floor.h"

#include <cstring>
#include <new>

#include "workload.h"

namespace kelm::bench {

bool MemcpyFloor::Push(const WChar *paramList, size_t paramChars, int64_t eventDate) {
  const size_t textBytes = (paramChars + 1) * sizeof(WChar);
  void *block = ::operator new(sizeof(Item) + textBytes, std::nothrow);
  if (!block) return false;
  auto *text = reinterpret_cast<WChar *>(static_cast<unsigned char *>(block) + sizeof(Item));
  std::memcpy(text, paramList, textBytes);
  auto *item = new (block) Item{kFennId, kEventType, kAction, kMessageId, eventDate, nullptr, text};
  std::lock_guard<std::mutex> hold(lock_);
  item->next = head_;
  head_ = item;
  return true;
}

void MemcpyFloor::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  while (head_) {
    // Read first, as next lies in the block being freed; the text goes with it.
    Item *next = head_->next;
    ::operator delete(head_);
    head_ = next;
  }
}

}  // namespace kelm::bench
