// The blocks of a writer's queued items, carved one after the other from
// chunks that the writer holds, instead of one heap call per event (under
// Wine each one also takes the process heap's lock, for which all
// submitting threads queue). A chunk goes back to the heap when the last of
// its blocks is released. Chunks grow from 4 KiB to 64 KiB, so that a
// context that writes little holds little; a block larger than a quarter of
// the largest chunk gets a chunk of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kelm {

struct ItemChunk;

class ItemArena {
 public:
  ItemArena() = default;
  // Gives up the chunk in use; blocks still held keep their chunks.
  ~ItemArena();
  ItemArena(const ItemArena &) = delete;
  ItemArena &operator=(const ItemArena &) = delete;

  // A block of `bytes`, aligned for any of the queue's items, and its chunk
  // (for Release); null when there is no memory, or when a test makes the
  // allocation fail (one working-memory allocation per block). Callers
  // serialise their calls (the queue's lock).
  void *Allocate(size_t bytes, ItemChunk **chunk);
  // Releases one block of chunk; from any thread.
  static void Release(ItemChunk *chunk);

  static constexpr size_t kFirstChunkBytes = 4 * 1024;
  static constexpr size_t kChunkBytes = 64 * 1024;

 private:
  ItemChunk *current_ = nullptr;
  size_t nextChunkBytes_ = kFirstChunkBytes;
};

}  // namespace kelm
