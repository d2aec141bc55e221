/*
 * Tests the two allocation helpers. VLIBMemRealloc acts as malloc on a null block and as free on
 * size 0. It keeps contents across growth, and it frees the block without touching the error state
 * when growth fails. VALTCheckAndRealloc gives a zero-filled first block and grows only when the
 * need exceeds the held size. It refuses bad arguments without writing through them, and it
 * reports out of memory in both of its branches.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/proc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/little_memory.h"

namespace {

using valt::test::WithLittleMemory;

TEST(MemRealloc, AllocatesResizesAndFrees) {
  // A null block with size 0 takes the free branch: freeing null does nothing and the result is
  // null.
  EXPECT_EQ(VLIBMemRealloc(nullptr, 0), nullptr);
  char* block = static_cast<char*>(VLIBMemRealloc(nullptr, 4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(VLIBMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  // Size 0 frees the block (the leak checker sees it otherwise).
  EXPECT_EQ(VLIBMemRealloc(block, 0), nullptr);
}

TEST(MemRealloc, AFailedResizeFreesTheBlock) {
  VLIBErrorSetEx(0, nullptr, 0);
  void* block = VLIBMemRealloc(nullptr, 16);
  ASSERT_NE(block, nullptr);
  // SIZE_MAX / 2 cannot be granted, so realloc fails and the helper frees the 16-byte block
  // itself; the caller must not free it again.
  EXPECT_EQ(VLIBMemRealloc(block, SIZE_MAX / 2), nullptr);
  // VLIBMemRealloc records no error code, so the cleared state stays 0.
  EXPECT_EQ(VLIBErrorGet(), 0);
}

TEST(CheckAndRealloc, AllocatesZeroedThenGrowsOnlyWhenNeeded) {
  void* data = nullptr;
  int allocated = 0;
  ASSERT_EQ(VALTCheckAndRealloc(&data, &allocated, 100), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(allocated, 100);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;

  std::memcpy(data, "kept", 5);
  void* before = data;
  // Since 50 does not exceed the 100 held, no reallocation happens and the pointer stays the same.
  EXPECT_EQ(VALTCheckAndRealloc(&data, &allocated, 50), 0);
  EXPECT_EQ(data, before);
  EXPECT_EQ(allocated, 100);
  EXPECT_EQ(VALTCheckAndRealloc(&data, &allocated, 100), 0);
  EXPECT_EQ(allocated, 100);

  EXPECT_EQ(VALTCheckAndRealloc(&data, &allocated, 200), 0);
  EXPECT_EQ(allocated, 200);
  EXPECT_STREQ(static_cast<const char*>(data), "kept");
  std::free(data);
}

TEST(CheckAndRealloc, RefusesBadParameters) {
  char block[8] = "keep";
  void* data = block;
  void* no_data = nullptr;
  int allocated = 0;
  int some = 8;
  const struct {
    void** data;
    int* allocated;
    int need;
  } cases[] = {
      {&no_data, nullptr, 10}, {&no_data, &some, 0}, {&no_data, &some, -1},
      {&data, &allocated, 10}, {nullptr, &some, 10},
  };
  for (const auto& c : cases) {
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VALTCheckAndRealloc(c.data, c.allocated, c.need), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "bsd_check_and_realloc");
  }
  // None of the refusals wrote through the pointers it was given.
  EXPECT_EQ(data, block);
  EXPECT_EQ(no_data, nullptr);
  EXPECT_EQ(some, 8);
}

TEST(CheckAndRealloc, FailedAllocationsReportOutOfMemory) {
  // First allocation: the pair stays empty.
  EXPECT_EQ(WithLittleMemory([] {
              void* data = nullptr;
              int allocated = 0;
              if (VALTCheckAndRealloc(&data, &allocated, 1 << 30) != -1) return 1;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY) return 2;
              return data == nullptr && allocated == 0 ? 0 : 3;
            }),
            0);
  // Growth: the old block is gone, the size keeps its old value.
  EXPECT_EQ(WithLittleMemory([] {
              void* data = nullptr;
              int allocated = 0;
              if (VALTCheckAndRealloc(&data, &allocated, 64) != 0) return 4;
              if (VALTCheckAndRealloc(&data, &allocated, 1 << 30) != -1) return 5;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY) return 6;
              // Failed growth already freed the old block, so data is null and there is nothing
              // left to free, while allocated still says 64.
              return data == nullptr && allocated == 64 ? 0 : 7;
            }),
            0);
}

}  // namespace
