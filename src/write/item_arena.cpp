/*
 * Carves blocks from reference-counted chunks, each one heap allocation with its header in front.
 * The arena's own hold keeps the current chunk alive even when its blocks are all released;
 * whoever drops the last hold, arena or block owner, frees the memory.
 */
#include "write/item_arena.h"

#include <new>

#include "platform/fail_points.h"

namespace kelm {

struct ItemChunk {
  // The blocks not yet released, and one while the arena carves from it.
  std::atomic<uint32_t> holds{1};
  size_t used = 0;
  size_t size = 0;
};

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Rounded up so that the first block is aligned too: 24 bytes at alignment 16 become 32.
constexpr size_t kHeader = (sizeof(ItemChunk) + kAlign - 1) / kAlign * kAlign;

size_t Rounded(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

ItemChunk *NewChunk(size_t size) {
  void *memory = ::operator new(kHeader + size, std::nothrow);
  if (!memory) return nullptr;
  auto *chunk = new (memory) ItemChunk();
  chunk->size = size;
  return chunk;
}

unsigned char *Carve(ItemChunk *chunk, size_t bytes) {
  unsigned char *block = reinterpret_cast<unsigned char *>(chunk) + kHeader + chunk->used;
  chunk->used += bytes;
  return block;
}

}  // namespace

ItemArena::~ItemArena() {
  if (current_) Release(current_);
}

void *ItemArena::Allocate(size_t bytes, ItemChunk **chunk) {
  if (platform::ShouldFail(platform::FailPoint::Allocation)) return nullptr;
  const size_t size = Rounded(bytes == 0 ? 1 : bytes);
  if (size > kChunkBytes / 4) {
    ItemChunk *own = NewChunk(size);  // its one hold is the block's
    if (!own) return nullptr;
    *chunk = own;
    return Carve(own, size);
  }
  if (!current_ || current_->size - current_->used < size) {
    // A block may exceed the next chunk size: 10000 bytes while that is still 4096 get a chunk of
    // exactly 10000.
    const size_t chunkBytes = nextChunkBytes_ < size ? size : nextChunkBytes_;
    ItemChunk *fresh = NewChunk(chunkBytes);
    // Returns before the old chunk is given up, so smaller blocks can still come from it.
    if (!fresh) return nullptr;
    if (nextChunkBytes_ < kChunkBytes) nextChunkBytes_ *= 2;
    if (current_) Release(current_);
    current_ = fresh;
  }
  // Relaxed is enough: the arena's hold keeps the count above zero here.
  current_->holds.fetch_add(1, std::memory_order_relaxed);
  *chunk = current_;
  return Carve(current_, size);
}

void ItemArena::Release(ItemChunk *chunk) {
  // Acquire-release makes other threads' use of their blocks happen before the free.
  if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  chunk->~ItemChunk();
  ::operator delete(chunk);
}

}  // namespace kelm
