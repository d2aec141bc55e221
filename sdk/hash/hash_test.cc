// Tests of the string hash: slot numbers, byte counts taken from this
// machine's layout, replacement, removal with probing, growth and clearing.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/little_memory.h"

namespace valt::test {
namespace {

constexpr int kHashHeader = static_cast<int>(offsetof(VLIBSZHASH, slot));
constexpr int kSlot = static_cast<int>(sizeof(VLIBSZHASHSLOT));

// "k0", "k1", ...: the keys that fill a hash up to its rebuild.
std::string NumberedKey(int i) {
  std::string key = "k";
  key += std::to_string(i);
  return key;
}

class Hash {
 public:
  explicit Hash(int size = 0) : hash_(PslVLIBSzHashAlloc(size)) {}
  ~Hash() { VLIBSzHashFree(hash_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  VLIBSZHASH* operator->() const { return hash_; }
  VLIBSZHASH* get() const { return hash_; }
  PVLIBSZHASH* address() { return &hash_; }
  int Set(const char* key, const char* value) { return HashSetValue(&hash_, key, value); }
  const char* Get(const char* key) const { return SzVLIBSzHashGetValue(hash_, key); }

 private:
  PVLIBSZHASH hash_;
};

char* StringArea(VLIBSZHASH* hash) { return reinterpret_cast<char*>(&hash->slot[hash->nSlot]); }

// Keys whose home slot in a 31-slot table is 25: "abc" is the word 0x00636261.
constexpr const char* kHome25[] = {"abc", "8", "W"};

TEST(HashAlloc, Makes31SlotsAndAtLeast512StringBytes) {
  struct Case {
    int requested;
    int bytes;
  };
  for (const Case& c :
       {Case{0, 512}, Case{-1, 512}, Case{100, 512}, Case{513, 513}, Case{4000, 4000}}) {
    SCOPED_TRACE(c.requested);
    Hash hash(c.requested);
    ASSERT_NE(hash.get(), nullptr);
    EXPECT_EQ(hash->nSlot, 31);
    EXPECT_EQ(hash->nUsed, 0);
    EXPECT_EQ(hash->cbStr, c.bytes);
    EXPECT_EQ(hash->cbFree, c.bytes);
    // 20 + 31 * 8 bytes before the string area on the device (780 in all for 100).
    EXPECT_EQ(hash->pszNext - reinterpret_cast<char*>(hash.get()), kHashHeader + 31 * kSlot);
    for (int i = 0; i < 31; ++i)
      EXPECT_TRUE(hash->slot[i].pszKey == nullptr && hash->slot[i].pszValue == nullptr);
  }
}

TEST(HashSetValue, StoresEachKeyInItsHomeSlot) {
  struct Case {
    const char* key;
    int slot;
  };
  const Case cases[] = {
      {"abc", 25},
      {"", 0},
      {"abcd", 0x64636261u % 31},            // one whole word
      {"abcde", (0x64636261u + 0x65) % 31},  // a partial word adds its bytes at the low end
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", (0xFFFFFFFFu + 0xFFFFFFFFu) % 31},  // wraps at 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Hash hash;
    EXPECT_EQ(hash.Set(c.key, "v"), c.slot);
    EXPECT_STREQ(hash->slot[c.slot].pszKey, c.key);
    EXPECT_STREQ(hash.Get(c.key), "v");
  }
}

TEST(HashSetValue, CopiesKeyThenValueIntoTheStringArea) {
  Hash hash;
  ASSERT_EQ(hash.Set("abc", "value"), 25);
  EXPECT_EQ(hash->slot[25].pszKey, StringArea(hash.get()));
  EXPECT_EQ(hash->slot[25].pszValue, StringArea(hash.get()) + 4);
  EXPECT_EQ(hash->pszNext, StringArea(hash.get()) + 10);
  EXPECT_EQ(hash->cbFree, 512 - 10);
  EXPECT_EQ(hash->nUsed, 1);
}

TEST(HashSetValue, ReplacesInPlaceWhenTheValueFits) {
  struct Case {
    const char* second;
    int cost;
  };
  for (const Case& c : {Case{"12345", 0}, Case{"12", 0}, Case{"", 0}, Case{"123456", 7}}) {
    SCOPED_TRACE(c.second);
    Hash hash;
    ASSERT_EQ(hash.Set("key", "abcde"), hash.Set("key", "abcde"));
    const char* first_value = hash.Get("key");
    const int free_before = hash->cbFree;
    const int index = hash.Set("key", c.second);
    EXPECT_STREQ(hash->slot[index].pszKey, "key");
    EXPECT_EQ(free_before - hash->cbFree, c.cost);
    EXPECT_EQ(hash->nUsed, 1);
    EXPECT_STREQ(hash.Get("key"), c.second);
    // A longer value leaves the old bytes behind.
    if (c.cost != 0) {
      EXPECT_STREQ(first_value, "abcde");
    }
  }
}

TEST(HashSetValue, RefusesNullArgumentsWithoutRecording) {
  Hash hash;
  PVLIBSZHASH null_hash = nullptr;
  VLIBErrorSet(0);
  EXPECT_EQ(HashSetValue(hash.address(), nullptr, "v"), -1);
  EXPECT_EQ(HashSetValue(hash.address(), "k", nullptr), -1);
  EXPECT_EQ(HashSetValue(nullptr, "k", "v"), -1);
  EXPECT_EQ(HashSetValue(&null_hash, "k", "v"), -1);
  EXPECT_EQ(SzVLIBSzHashGetValue(nullptr, "k"), nullptr);
  EXPECT_EQ(SzVLIBSzHashGetValue(hash.get(), nullptr), nullptr);
  EXPECT_EQ(SzVLIBSzHashRemove(nullptr, "k"), nullptr);
  EXPECT_EQ(SzVLIBSzHashRemove(hash.get(), "absent"), nullptr);
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_EQ(hash->nUsed, 0);
}

TEST(HashRemove, LeavesADeletedSlotThatProbesPassOver) {
  Hash hash;
  EXPECT_EQ(hash.Set(kHome25[0], "0"), 25);
  EXPECT_EQ(hash.Set(kHome25[1], "1"), 26);
  EXPECT_EQ(hash.Set(kHome25[2], "2"), 27);
  const int free_before = hash->cbFree;
  EXPECT_STREQ(SzVLIBSzHashRemove(hash.get(), kHome25[0]), "0");
  EXPECT_EQ(hash->slot[25].pszKey, nullptr);
  EXPECT_NE(hash->slot[25].pszValue, nullptr);
  EXPECT_EQ(hash->nUsed, 2);
  EXPECT_EQ(hash->cbFree, free_before);  // bytes are not reclaimed
  EXPECT_EQ(hash.Get(kHome25[0]), nullptr);
  EXPECT_STREQ(hash.Get(kHome25[1]), "1");
  EXPECT_STREQ(hash.Get(kHome25[2]), "2");
  EXPECT_STREQ(SzVLIBSzHashRemove(hash.get(), kHome25[2]), "2");
  EXPECT_STREQ(hash.Get(kHome25[1]), "1");
}

TEST(HashSetValue, NeverReusesADeletedHomeSlot) {
  Hash hash;
  ASSERT_EQ(hash.Set(kHome25[0], "0"), 25);
  ASSERT_NE(SzVLIBSzHashRemove(hash.get(), kHome25[0]), nullptr);
  EXPECT_EQ(hash.Set(kHome25[1], "1"), 26);
  // The removed key itself goes after it, too.
  EXPECT_EQ(hash.Set(kHome25[0], "again"), 27);
  // Setting an existing key that sits past a deleted slot finds it there.
  EXPECT_EQ(hash.Set(kHome25[1], "one"), 26);
  EXPECT_EQ(hash->nUsed, 2);
}

TEST(HashSetValue, ProbingWrapsFromTheLastSlotToTheFirst) {
  Hash hash;
  // Byte 30 and byte 61 both belong in slot 30, the last one.
  EXPECT_EQ(hash.Set("\x1E", "a"), 30);
  EXPECT_EQ(hash.Set("=", "b"), 0);
  EXPECT_STREQ(hash.Get("="), "b");
}

// A 31-slot table takes its 25th entry only after growing to 119 slots; a
// 119-slot one its 91st after growing to 471.
TEST(HashGrow, QuadruplesTheSlotsLessFiveWhenAQuarterIsNoLongerFree) {
  Hash hash;
  std::vector<std::string> keys;
  const auto add = [&](int expected_slots_after) {
    keys.push_back("key" + std::to_string(keys.size()));
    const int index = hash.Set(keys.back().c_str(), keys.back().c_str());
    ASSERT_GE(index, 0);
    EXPECT_EQ(hash->nSlot, expected_slots_after) << keys.size();
    ASSERT_LT(index, hash->nSlot);
    EXPECT_EQ(hash->slot[index].pszKey, keys.back());  // the index belongs to the new table
  };
  for (int i = 0; i < 24; ++i) add(31);
  add(119);
  while (keys.size() < 90) add(119);
  add(471);
  for (const std::string& key : keys) EXPECT_STREQ(hash.Get(key.c_str()), key.c_str());
  EXPECT_EQ(hash->nUsed, 91);
}

TEST(HashGrow, ReservesStringRoomForTheFreeSlotsAtTheAverageSize) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int capacity;
  };
  const std::string big(600, 'v');
  const Case cases[] = {
      // No entry yet: the average is the bytes needed, 2 + 600 + 1.
      {"empty", {}, 512 + 603 * 31 + 603},
      // One entry: the average is 512 / 1 over the 30 free slots.
      {"one entry", {"a"}, 512 + 512 * 30 + 603},
      // Three entries: 512 / 3 truncates to 170.
      {"three entries", {"a", "b", "c"}, 512 + 170 * 28 + 603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hash hash;
    for (const std::string& key : c.before) ASSERT_GE(hash.Set(key.c_str(), "x"), 0);
    ASSERT_GE(hash.Set("k", big.c_str()), 0);
    EXPECT_EQ(hash->cbStr, c.capacity);
    EXPECT_EQ(hash->nSlot, 31);
    // The rebuild copies the live entries first, in slot order, then the new one.
    EXPECT_EQ(hash->cbFree, c.capacity - 4 * static_cast<int>(c.before.size()) - 603);
    EXPECT_STREQ(hash.Get("k"), big.c_str());
  }
}

TEST(HashGrow, ARebuildDropsDeletedSlotsAndAbandonedBytes) {
  Hash hash;
  ASSERT_GE(hash.Set("keep", "1"), 0);
  ASSERT_GE(hash.Set("gone", "2"), 0);
  ASSERT_GE(hash.Set("keep", "longer value"), 0);
  ASSERT_NE(SzVLIBSzHashRemove(hash.get(), "gone"), nullptr);
  ASSERT_GE(hash.Set("k", std::string(600, 'v').c_str()), 0);  // rebuilds
  for (int i = 0; i < hash->nSlot; ++i) {
    EXPECT_FALSE(hash->slot[i].pszKey == nullptr && hash->slot[i].pszValue != nullptr) << i;
  }
  EXPECT_EQ(hash->cbStr - hash->cbFree, 5 + 13 + 2 + 601);
}

// A rebuild that cannot be allocated fails the insertion and leaves the hash
// as it was, in the caller's pointer.
TEST(HashGrow, AFailedRebuildLeavesTheHashAsItWas) {
  // A 48 MiB string area, mapped but never touched: the rebuild that the
  // 25th entry needs asks for as much again, more than the child may have.
  Hash hash(48 << 20);
  ASSERT_NE(hash.get(), nullptr);
  for (int i = 0; i < 24; ++i) ASSERT_GE(hash.Set(NumberedKey(i).c_str(), "v"), 0);
  VLIBSZHASH* const before = hash.get();
  const int free_before = hash->cbFree;
  EXPECT_EQ(WithLittleMemory([&hash, before, free_before] {
              VLIBErrorSet(0);
              if (HashSetValue(hash.address(), "k24", "v") != -1) return 1;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY) return 2;
              if (std::string(VLIBErrorFileGet()) != "hash_allocator") return 3;
              if (hash.get() != before || hash->nSlot != 31 || hash->nUsed != 24) return 4;
              if (hash->cbFree != free_before || hash.Get("k24") != nullptr) return 5;
              for (int i = 0; i < 24; ++i) {
                const char* value = hash.Get(NumberedKey(i).c_str());
                if (value == nullptr || std::string(value) != "v") return 6;
              }
              return 0;
            }),
            0);
}

// A key or value taken from the hash itself is read before the old block goes.
TEST(HashGrow, SetsKeysAndValuesTakenFromTheHashItself) {
  Hash hash;
  for (int i = 0; i < 24; ++i) ASSERT_GE(hash.Set(NumberedKey(i).c_str(), "value"), 0);
  ASSERT_EQ(hash->nSlot, 31);
  // The 25th entry rebuilds; its key is a value of the hash.
  const int index = HashSetValue(hash.address(), hash.Get("k3"), hash.Get("k4"));
  ASSERT_GE(index, 0);
  EXPECT_EQ(hash->nSlot, 119);
  EXPECT_STREQ(hash.Get("value"), "value");

  // Replacing with a longer value that forces a rebuild, the key taken from the hash.
  std::string longer(hash->cbFree + 10, 'L');
  const char* key = hash->slot[index].pszKey;
  ASSERT_EQ(HashSetValue(hash.address(), key, longer.c_str()), index);
  EXPECT_STREQ(hash.Get("value"), longer.c_str());
  // And a value that is the longest text of the hash, set on another key.
  ASSERT_GE(HashSetValue(hash.address(), "k0", hash.Get("value")), 0);
  EXPECT_STREQ(hash.Get("k0"), longer.c_str());
  EXPECT_EQ(hash->nUsed, 25);
}

TEST(HashEnumKey, CountsLiveKeysAndPushesThemInSlotOrder) {
  Hash hash;
  ASSERT_EQ(hash.Set("abc", "1"), 25);
  ASSERT_EQ(hash.Set("8", "2"), 26);
  ASSERT_EQ(hash.Set("", "3"), 0);
  ASSERT_GE(hash.Set("gone", "4"), 0);
  ASSERT_NE(SzVLIBSzHashRemove(hash.get(), "gone"), nullptr);
  EXPECT_EQ(VLIBSzHashEnumKey(hash.get(), nullptr), 3);

  PVLIBSZLIST list = PslVLIBSzListAlloc(0);
  ASSERT_GE(VLIBSzListPush(&list, "before"), 0);
  EXPECT_EQ(VLIBSzHashEnumKey(hash.get(), &list), 3);
  ASSERT_EQ(list->nItem, 4);
  EXPECT_STREQ(list->pszItem[1], "");
  EXPECT_STREQ(list->pszItem[2], "abc");
  EXPECT_STREQ(list->pszItem[3], "8");
  VLIBSzListFree(list);

  EXPECT_EQ(VLIBSzHashEnumKey(nullptr, nullptr), -1);
  PVLIBSZLIST null_list = nullptr;
  EXPECT_EQ(VLIBSzHashEnumKey(hash.get(), &null_list), -1);  // the push fails
  Hash empty;
  EXPECT_EQ(VLIBSzHashEnumKey(empty.get(), &null_list), 0);
}

TEST(HashClear, EmptiesInPlaceAndMarksUsedSlotsDeleted) {
  Hash hash;
  ASSERT_EQ(hash.Set("abc", "1"), 25);
  ASSERT_GE(hash.Set("other", "2"), 0);
  ASSERT_NE(SzVLIBSzHashRemove(hash.get(), "other"), nullptr);
  VLIBSZHASH* before = hash.get();
  EXPECT_EQ(HashClear(hash.get()), before);
  EXPECT_EQ(hash.Get("abc"), nullptr);
  EXPECT_EQ(VLIBSzHashEnumKey(hash.get(), nullptr), 0);
  EXPECT_EQ(hash->nUsed, 0);
  EXPECT_EQ(hash->cbFree, hash->cbStr);
  EXPECT_EQ(hash->pszNext, StringArea(hash.get()));
  EXPECT_EQ(hash->slot[25].pszKey, nullptr);
  EXPECT_NE(hash->slot[25].pszValue, nullptr);  // deleted, not empty
  EXPECT_EQ(hash->slot[0].pszValue, nullptr);   // an unused slot stays empty
  // New entries start at the beginning of the string area; the deleted home
  // slot is passed over.
  EXPECT_EQ(hash.Set("abc", "new"), 26);
  EXPECT_EQ(hash->slot[26].pszKey, StringArea(hash.get()));
  EXPECT_EQ(HashClear(nullptr), nullptr);
}

}  // namespace
}  // namespace valt::test
