// The least that any submission must do: one block for the item and a copy
// of its parameter text (memcpy of a length known beforehand), pushed onto a
// list under a mutex. No formatting, no look-up, no second allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/text.h"

namespace kelm::bench {

class MemcpyFloor {
 public:
  MemcpyFloor() = default;
  ~MemcpyFloor() { Clear(); }
  MemcpyFloor(const MemcpyFloor &) = delete;
  MemcpyFloor &operator=(const MemcpyFloor &) = delete;

  // paramChars: the length of paramList without its terminator.
  bool Push(const WChar *paramList, size_t paramChars, int64_t eventDate);
  void Clear();

 private:
  struct Item {
    int32_t fennId, eventType, action, messageId;
    int64_t eventDate;
    Item *next;
    const WChar *paramList;  // right behind the item, in its block
  };
  std::mutex lock_;
  Item *head_ = nullptr;
};

}  // namespace kelm::bench
