/*
 * Tests that BlockArena hands out aligned, non-overlapping pieces, gives back the same addresses
 * in the same order after Reset, and answers a failed block allocation with null while remembering
 * it. FailAllocationAt from alloc.h makes a chosen allocation fail.
 */
#include "picopak/common/block_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "picopak/common/alloc.h"

namespace picopak {
namespace {

std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

TEST(BlockArena, PiecesAreAlignedDisjointAndWritable) {
  BlockArena arena(64, 256);
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  const std::size_t sizes[] = {1, 3, 8, 17, 64, 5, 200, 1000, 2};  // 1000 > the largest block
  const std::size_t alignments[] = {1, 2, 8, 4, 16, 1, 8, 32, 2};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto* piece = static_cast<unsigned char*>(arena.Carve(sizes[i], alignments[i]));
    ASSERT_NE(piece, nullptr) << i;
    EXPECT_EQ(Address(piece) % alignments[i], 0u) << i;
    // Each piece is filled with its own index plus one, so any overlap shows up as a wrong byte in
    // the check below.
    std::memset(piece, static_cast<int>(i + 1), sizes[i]);
    pieces.emplace_back(piece, sizes[i]);
  }
  // No piece overwrote another.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    for (std::size_t k = 0; k < pieces[i].second; ++k) {
      ASSERT_EQ(pieces[i].first[k], i + 1) << "piece " << i << " byte " << k;
    }
  }
  EXPECT_FALSE(arena.AllocationFailed());
}

TEST(BlockArena, ResetHandsOutTheSameMemoryInOrder) {
  BlockArena arena(32, 64);
  std::vector<void*> first;
  for (int i = 0; i < 20; ++i) first.push_back(arena.Carve(12, 4));  // spans several blocks
  arena.Reset();
  // Reset keeps the blocks, so carving the same sizes again yields the earlier addresses one for
  // one.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(arena.Carve(12, 4), first[i]) << i;
}

TEST(BlockArena, ExhaustedMemoryGivesNoPieceAndIsRemembered) {
  BlockArena arena(32, 64);
  ASSERT_NE(arena.Carve(32, 1), nullptr);
  FailAllocationAt(1);
  EXPECT_EQ(arena.Carve(8, 1), nullptr);  // needs a second block
  // Zero switches the injected failure off again.
  FailAllocationAt(0);
  EXPECT_TRUE(arena.AllocationFailed());
  EXPECT_NE(arena.Carve(1, 1), nullptr);  // later requests may succeed again
  // A size near SIZE_MAX cannot be served and yields null.
  EXPECT_EQ(arena.Carve(SIZE_MAX - 4, 8), nullptr);
}

}  // namespace
}  // namespace picopak
