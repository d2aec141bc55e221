#include "base/handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace valt {
namespace {

struct Block {
  int size;
};

std::vector<int> freed;
void FreeBlock(Block* block) {
  freed.push_back(block->size);
  delete block;
}

// Grows the block the way the list and hash calls do: a new block in its
// place, the old one freed.
int Grow(Block** block) {
  Block* grown = new Block{(*block)->size * 2};
  FreeBlock(*block);
  *block = grown;
  return grown->size;
}

TEST(Handle, FreesItsBlockWithTheGivenFunction) {
  freed.clear();
  { const Handle<FreeBlock> handle(new Block{1}); }
  EXPECT_EQ(freed, std::vector<int>{1});
}

TEST(Handle, LendTakesBackTheBlockTheCallLeaves) {
  freed.clear();
  Handle<FreeBlock> handle(new Block{4});
  EXPECT_EQ(Grow(Lend(handle)), 8);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->size, 8);
  EXPECT_EQ(freed, std::vector<int>{4});
  handle.reset();
  EXPECT_EQ(freed, (std::vector<int>{4, 8}));
}

}  // namespace
}  // namespace valt
