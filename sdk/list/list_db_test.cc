// Tests of the packed form of a list: its exact bytes, round trips, and the
// refusal of blocks that are not well-formed packed lists.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/list.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/list/list_test_util.h"

namespace valt::test {
namespace {

using Texts = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

Bytes Pack(const VLIBSZLIST* list) {
  void* packed = VALTListDBPack(list, list->cbTotal);
  EXPECT_NE(packed, nullptr);
  if (packed == nullptr) return {};
  const auto* bytes = static_cast<const unsigned char*>(packed);
  Bytes copy(bytes, bytes + list->cbTotal);
  std::free(packed);
  return copy;
}

uint32_t Word(const Bytes& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void PutWord(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A packed block as a device writes it: a consistent header for `count`
// items and a text area from `text_start`; items and texts are the caller's.
Bytes PackedBlock(uint32_t size, uint32_t count, uint32_t text_start) {
  Bytes packed(size, 0);
  PutWord(packed, 0, size);
  PutWord(packed, 4, count);
  PutWord(packed, 8, text_start - 24 - 4 * count);
  PutWord(packed, 16, text_start);
  PutWord(packed, 20, size - 1);
  return packed;
}

// The packed form is the same on every machine: this list packs to exactly
// these words whatever the pointer width of the machine that packs it.
TEST(ListDBPack, WritesLittleEndianWordsAndOffsets) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "ab"), 0);
  ASSERT_EQ(VLIBSzListInsert(list.address(), 2, "x"), 2);
  ASSERT_EQ(VLIBSzListPush(list.address(), "gone"), 3);
  ASSERT_NE(SzVLIBSzListPop(list.get()), nullptr);
  list->fSortType = 0x01020304;
  const Bytes packed = Pack(list.get());
  ASSERT_EQ(packed.size(), 512u);
  const uint32_t header[] = {512, 3, 502 - 24 - 3 * 4, 0x01020304, 502, 511};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Word(packed, 4 * i), header[i]) << "header word " << i;
  EXPECT_EQ(packed[12], 0x04);  // little-endian whatever the machine
  const uint32_t items[] = {509, 511, 507};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Word(packed, 24 + 4 * i), items[i]) << "item " << i;
  // The gap is zero; the text area keeps the removed text.
  EXPECT_EQ(Bytes(packed.begin() + 36, packed.begin() + 502), Bytes(466, 0));
  const char texts[] = "gone\0x\0ab";
  EXPECT_EQ(Bytes(packed.begin() + 502, packed.end()), Bytes(texts, texts + sizeof texts));
}

TEST(ListDBPack, RoundTripKeepsItemsGapsSortTypeAndBytes) {
  struct Case {
    const char* name;
    int size;
    void (*build)(List&);
  };
  const Case cases[] = {
      {"empty", 0, [](List&) {}},
      {"gaps and an empty text", 0,
       [](List& l) {
         VLIBSzListPush(l.address(), "first");
         VLIBSzListInsert(l.address(), 4, "");
         VLIBSzListInsert(l.address(), 6, "after");
       }},
      {"removed texts", 600,
       [](List& l) {
         for (const char* t : {"one", "two", "three", "four"}) VLIBSzListPush(l.address(), t);
         SzVLIBSzListRemove(l.get(), 1);
         SzVLIBSzListRemoveHead(l.get());
       }},
      {"sorted and grown", 0,
       [](List& l) {
         l->fSortType = VLIB_SZLIST_SORT_STR;
         for (int i = 0; i < 300; ++i)
           VLIBSzListPush(l.address(), std::to_string(i * 7919 % 1000).c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list(c.size);
    c.build(list);
    const Bytes packed = Pack(list.get());
    List unpacked(VALTListDBUnpack(packed.data(), static_cast<int>(packed.size())));
    ASSERT_NE(unpacked.get(), nullptr);
    EXPECT_EQ(Items(unpacked.get()), Items(list.get()));
    EXPECT_EQ(unpacked->fSortType, list->fSortType);
    EXPECT_EQ(unpacked->cbTotal, list->cbTotal);
    for (int i = 0; i < list->nItem; ++i) {
      EXPECT_EQ(unpacked->pszItem[i] == unpacked->pszEmpty, list->pszItem[i] == list->pszEmpty)
          << i;
    }
    ExpectConsistent(unpacked.get());
    EXPECT_EQ(Pack(unpacked.get()), packed);
    // The unpacked list is an ordinary list.
    ASSERT_GE(VLIBSzListPush(unpacked.address(), "more"), 0);
    ExpectConsistent(unpacked.get());
  }
}

// A full list packed on a 32-bit device needs more room where pointers are
// wider: the block doubles, the items and texts stay.
TEST(ListDBUnpack, GrowsAPackedListWhoseItemsDoNotFitThisMachine) {
  const uint32_t count = 110;  // 24 + 4 * 110 + 48 bytes of text = 512
  Bytes packed = PackedBlock(512, count, 512 - 48);
  Texts expected;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = i < 24 ? 510 - 2 * i : 511;  // 24 one-letter texts, then gaps
    PutWord(packed, 24 + 4 * i, offset);
    if (i < 24) packed[offset] = static_cast<unsigned char>('a' + i);
    expected.push_back(i < 24 ? std::string(1, static_cast<char>('a' + i)) : "");
  }
  List list(VALTListDBUnpack(packed.data(), 512));
  ASSERT_NE(list.get(), nullptr);
  EXPECT_EQ(Items(list.get()), expected);
  EXPECT_GE(list->cbTotal, 512);
  ExpectConsistent(list.get());
}

TEST(ListDBPack, RefusesASizeOtherThanTheList) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  for (int size : {0, 511, 513, 100000, -1}) {
    SCOPED_TRACE(size);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTListDBPack(list.get(), size), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "list_db_pack");
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VALTListDBPack(nullptr, 512), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ListDBUnpack, RefusesMalformedBlocks) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "ab"), 0);
  ASSERT_EQ(VLIBSzListInsert(list.address(), 2, "x"), 2);
  const Bytes good = Pack(list.get());  // items at 509, 511 (gap), 507; texts from 507
  struct Case {
    const char* name;
    void (*spoil)(Bytes&);
  };
  const Case cases[] = {
      {"total differs from the length", [](Bytes& b) { PutWord(b, 0, 1024); }},
      {"shorter than any list", [](Bytes& b) { b.resize(100); }},
      {"one byte shorter", [](Bytes& b) { b.pop_back(); }},
      {"item count past the block", [](Bytes& b) { PutWord(b, 4, 0x40000000); }},
      {"negative item count", [](Bytes& b) { PutWord(b, 4, 0xFFFFFFFF); }},
      {"free count wrong", [](Bytes& b) { PutWord(b, 8, 100); }},
      {"text start past the block", [](Bytes& b) { PutWord(b, 16, 600); }},
      {"text start inside the items", [](Bytes& b) { PutWord(b, 16, 30); }},
      {"empty text not the last byte", [](Bytes& b) { PutWord(b, 20, 510); }},
      {"last byte not NUL", [](Bytes& b) { b.back() = 'z'; }},
      {"item in the gap", [](Bytes& b) { PutWord(b, 24, 300); }},
      {"item in the header", [](Bytes& b) { PutWord(b, 28, 4); }},
      {"item past the block", [](Bytes& b) { PutWord(b, 32, 512); }},
      {"item far past the block", [](Bytes& b) { PutWord(b, 32, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.spoil(bad);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTListDBUnpack(bad.data(), static_cast<int>(bad.size())), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
    EXPECT_STREQ(VLIBErrorFileGet(), "list_db_unpack");
  }
  for (int size : {0, -5}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTListDBUnpack(good.data(), size), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTListDBUnpack(nullptr, 512), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// Items of a stored list that share one text get a copy each when the list
// grows, however many there are.
TEST(ListDBUnpack, SharedTextsSurviveGrowth) {
  const uint32_t count = 50;
  const uint32_t text_start = 512 - 201;
  Bytes packed = PackedBlock(512, count, text_start);
  std::memset(&packed[text_start], 's', 200);
  for (uint32_t i = 0; i < count; ++i) PutWord(packed, 24 + 4 * i, text_start);
  List list(VALTListDBUnpack(packed.data(), 512));
  ASSERT_NE(list.get(), nullptr);
  ASSERT_GE(VLIBSzListPush(list.address(), std::string(300, 'n').c_str()), 0);
  EXPECT_EQ(list->nItem, 51);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(list->pszItem[i], std::string(200, 's'));
  ExpectConsistent(list.get());
}

}  // namespace
}  // namespace valt::test
