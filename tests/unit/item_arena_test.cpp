// The blocks of queued items: carved from chunks that go back to the heap
// with their last block, whatever the order of release and whether the
// arena is still there; each block is its own memory (written whole here, so
// that the sanitizers see any overlap, overrun or leak).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/fail_points.h"
#include "write/item_arena.h"

namespace kelm {
namespace {

struct Block {
  unsigned char *memory;
  size_t bytes;
  ItemChunk *chunk;
  unsigned char mark;
};

TEST(ItemArena, BlocksAreDistinctAndChunksGoWithTheirLastBlock) {
  // Small, ordinary and larger-than-a-quarter-chunk blocks, past several chunks.
  const size_t sizes[] = {1, 24, 180, 700, 4096, ItemArena::kChunkBytes / 4 + 1, 3 * ItemArena::kChunkBytes};
  std::vector<Block> blocks;
  {
    ItemArena arena;
    for (int i = 0; i < 3000; ++i) {
      Block b{nullptr, sizes[i % (sizeof sizes / sizeof sizes[0])], nullptr, static_cast<unsigned char>(i)};
      b.memory = static_cast<unsigned char *>(arena.Allocate(b.bytes, &b.chunk));
      ASSERT_NE(b.memory, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b.memory) % alignof(std::max_align_t), 0u);
      std::memset(b.memory, b.mark, b.bytes);
      blocks.push_back(b);
    }
    // Half released while the arena lives, in no particular order.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    for (size_t i = 0; i < blocks.size() / 2; ++i) ItemArena::Release(blocks[i].chunk);
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2));
  }
  // The rest outlive the arena, and each still holds what was written.
  for (const Block &b : blocks) {
    EXPECT_TRUE(std::all_of(b.memory, b.memory + b.bytes, [&](unsigned char c) { return c == b.mark; }));
    ItemArena::Release(b.chunk);
  }
}

TEST(ItemArena, NoMemoryGivesNoBlock) {
  ItemArena arena;
  ItemChunk *chunk = nullptr;
  void *first = arena.Allocate(64, &chunk);
  ASSERT_NE(first, nullptr);
  // One working-memory allocation per block, also where the chunk has room.
  platform::ArmFailPoint(platform::FailPoint::Allocation, 1);
  ItemChunk *none = nullptr;
  EXPECT_EQ(arena.Allocate(64, &none), nullptr);
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_EQ(none, nullptr);
  ItemChunk *second = nullptr;
  EXPECT_NE(arena.Allocate(64, &second), nullptr);
  ItemArena::Release(chunk);
  ItemArena::Release(second);
}

}  // namespace
}  // namespace kelm
