// The share record, its packed form, the access texts and the list helpers.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/fd.h"
#include "share/share_internal.h"

namespace {

using valt::share::UniqueShare;

// A share as a caller describes it: the text fields point at the caller's strings and nothing is
// owned. cbAlloc and cbShare stay 0 from the zeroing.
VALTSHARE Template(const char* name, const char* path, const char* comment = "",
                   const char* invalid = "", const char* write = "", const char* read = "",
                   int type = VALT_SHARE_READ_ONLY, int browseable = 1) {
  VALTSHARE t = {};
  t.szName = const_cast<char*>(name);
  t.szComment = const_cast<char*>(comment);
  t.szPath = const_cast<char*>(path);
  t.szInvalidUsers = const_cast<char*>(invalid);
  t.szWriteList = const_cast<char*>(write);
  t.szReadList = const_cast<char*>(read);
  t.fType = type;
  t.fBrowseable = browseable;
  return t;
}

// Keeps embedded NULs, so a comparison covers every byte of a packed block rather than stopping at
// its first text's end.
std::string Bytes(const void* block, size_t size) {
  return std::string(static_cast<const char*>(block), size);
}

// A 32-bit little-endian word.
std::string Word(uint32_t value) {
  std::string word;
  // Byte i is value shifted right by 8*i and cut to a char, so 0x80000010 gives the bytes 10 00 00
  // 80.
  for (int i = 0; i < 4; ++i) word += static_cast<char>(value >> (8 * i));
  return word;
}

TEST(ShareAlloc, PlacesTheTextsFromTheBlocksEndDownwardsInFieldOrder) {
  const VALTSHARE t = Template("music", "/volume1/music", "My music", "eve", "bob,@staff", "ann");
  const UniqueShare share(VALTShareAlloc(&t));
  ASSERT_TRUE(share);
  const char* base = reinterpret_cast<const char*>(share.get());
  // Each text counts with its NUL: "music" 6, "My music" 9, "/volume1/music" 15, "eve" 4,
  // "bob,@staff" 11 and "ann" 4, all behind the struct.
  const int size = static_cast<int>(sizeof(VALTSHARE)) + 6 + 9 + 15 + 4 + 11 + 4;
  EXPECT_EQ(share->cbAlloc, size);
  EXPECT_EQ(share->cbShare, size);
  // The name takes the block's last 6 bytes, and each later field sits just below the one before
  // it. The read list therefore lands right behind the struct.
  EXPECT_EQ(share->szName, base + size - 6);
  EXPECT_EQ(share->szComment, share->szName - 9);
  EXPECT_EQ(share->szPath, share->szComment - 15);
  EXPECT_EQ(share->szInvalidUsers, share->szPath - 4);
  EXPECT_EQ(share->szWriteList, share->szInvalidUsers - 11);
  EXPECT_EQ(share->szReadList, base + sizeof(VALTSHARE));
  EXPECT_STREQ(share->szName, "music");
  EXPECT_STREQ(share->szComment, "My music");
  EXPECT_STREQ(share->szPath, "/volume1/music");
  EXPECT_STREQ(share->szInvalidUsers, "eve");
  EXPECT_STREQ(share->szWriteList, "bob,@staff");
  EXPECT_STREQ(share->szReadList, "ann");
  EXPECT_EQ(share->fType, VALT_SHARE_READ_ONLY);
  EXPECT_EQ(share->fBrowseable, 1);
}

// Here the comment and read list are null, and the invalid and write lists are empty.
TEST(ShareAlloc, EmptyAndAbsentTextsTakeNoRoomAndPointAtTheNamesTerminator) {
  VALTSHARE t = Template("a", "/p");
  t.szComment = nullptr;
  t.szReadList = nullptr;
  const UniqueShare share(VALTShareAlloc(&t));
  ASSERT_TRUE(share);
  const char* last = reinterpret_cast<const char*>(share.get()) + share->cbAlloc - 1;
  // Only "a\0" (2 bytes) and "/p\0" (3 bytes) take room. The name ends the block, so its NUL is
  // the last byte that the four empty texts share.
  EXPECT_EQ(share->cbAlloc, static_cast<int>(sizeof(VALTSHARE)) + 2 + 3);
  for (const char* text :
       {share->szComment, share->szInvalidUsers, share->szWriteList, share->szReadList}) {
    EXPECT_EQ(text, last);
  }
}

TEST(ShareAlloc, RefusesWhatNoShareCanBe) {
  struct Case {
    VALTSHARE t;
    int code;
  };
  VALTSHARE no_name = Template("a", "/p");
  no_name.szName = nullptr;
  VALTSHARE no_path = Template("a", "/p");
  no_path.szPath = nullptr;
  // The seventh argument is fType and the eighth fBrowseable, so -1 in either is refused as a
  // parameter rather than as a name or path.
  const Case cases[] = {
      {no_name, ERR_BAD_PARAMETER},
      {no_path, ERR_BAD_PARAMETER},
      {Template("a", "/p", "", "", "", "", -1), ERR_BAD_PARAMETER},
      {Template("a", "/p", "", "", "", "", 1, -1), ERR_BAD_PARAMETER},
      {Template("-a", "/p"), ERR_BAD_SHARE_NAME},
      {Template("a/b", "/p"), ERR_BAD_SHARE_NAME},
      {Template("a", "p"), ERR_SHARE_PATH},
      {Template("a", ""), ERR_SHARE_PATH},
      // A line break would add lines of the caller's making to smb.conf.
      {Template("a", "/p", "x\n[evil]"), ERR_BAD_PARAMETER},
      {Template("a", "/p\r"), ERR_BAD_PARAMETER},
      {Template("a", "/p", "", "", "bob\nroot preexec=/bin/sh"), ERR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.szPath != nullptr ? c.t.szPath : "(null)");
    // Cleared before each call, so the code compared is the one this call recorded.
    VLIBErrorSet(0);
    EXPECT_EQ(VALTShareAlloc(&c.t), nullptr);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareAlloc(nullptr), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// The limit is 32 characters, not bytes: 32 digits pass and 33 fail, while 32 two-byte "Ä" (64
// bytes) still pass.
TEST(ShareIsValidName, TakesLettersDigitsDotsDashesUnderscoresInnerBlanksAndUtf8) {
  const struct {
    const char* name;
    int valid;
  } cases[] = {
      {"My share_1.2-x", 1},
      {"Ärger", 1},
      {"a", 1},
      {"12345678901234567890123456789012", 1},
      {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", 1},  // 32 characters of two bytes
      {"123456789012345678901234567890123", 0},
      {"", 0},
      {"-a", 0},
      {" a", 0},
      {"a ", 0},
      {"a/b", 0},
      {"a$", 0},
      {"a\tb", 0},
      {"\xff\xfe", 0},  // no UTF-8
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // A code set beforehand must survive the check, which shows that a refusal records nothing.
    VLIBErrorSetEx(0x1234, "caller", 7);
    EXPECT_EQ(VALTShareIsValidName(c.name), c.valid);
    EXPECT_EQ(VLIBErrorGet(), 0x1234);  // records nothing
  }
}

// Texts are placed in reverse field order behind the 40-byte header: "w" at 0, "/p" at 2 and "ab"
// at 5. The offsets run name 45, comment 47, path 42, invalid 47, write 40, read 47, so each empty
// text points at the NUL of "ab". Next come fType 2 and fBrowseable 0. The packed length 52 counts
// the leading 0 word, and the record size 48 counts from the header.
TEST(SharePack, IsTheSame32BitLittleEndianLayoutOnEveryHost) {
  const VALTSHARE t = Template("ab", "/p", "", "", "w", "", VALT_SHARE_READ_WRITE, 0);
  const UniqueShare share(VALTShareAlloc(&t));
  ASSERT_TRUE(share);
  const std::unique_ptr<void, valt::FreeDeleter> packed(VALTShareDBPack(share.get()));
  ASSERT_TRUE(packed);
  // Texts "w\0/p\0ab\0" behind the 40-byte header: offsets count from it.
  const std::string texts("w\0/p\0ab\0", 8);
  const std::string expected = Word(0) + Word(40 + 5) + Word(40 + 7) + Word(40 + 2) + Word(40 + 7) +
                               Word(40 + 0) + Word(40 + 7) + Word(2) + Word(0) + Word(44 + 8) +
                               Word(40 + 8) + texts;
  // Only the packed length's 52 bytes are compared.
  EXPECT_EQ(Bytes(packed.get(), expected.size()), expected);
}

TEST(SharePack, UnpackGivesBackTheRecordAndGrowsOnlyATooSmallBlock) {
  const VALTSHARE t = Template("Photos", "/volume1/photo", "holiday pictures", "eve", "bob",
                               "ann,@staff", VALT_SHARE_NO_ACCESS, 0);
  const UniqueShare share(VALTShareAlloc(&t));
  ASSERT_TRUE(share);
  const std::unique_ptr<void, valt::FreeDeleter> packed(VALTShareDBPack(share.get()));
  ASSERT_TRUE(packed);

  // A small reused block is grown to the record.
  const VALTSHARE small_t = Template("x", "/x");
  VALTSHARE* block = VALTShareAlloc(&small_t);
  ASSERT_NE(block, nullptr);
  // The one-letter block is smaller than the record, so it is grown until cbAlloc equals the
  // record's cbShare.
  ASSERT_EQ(VALTShareDBUnPack(packed.get(), &block), 0);
  UniqueShare unpacked(block);
  EXPECT_EQ(unpacked->cbAlloc, share->cbShare);
  EXPECT_EQ(unpacked->cbShare, share->cbShare);
  const auto same = [&](const VALTSHARE& s) {
    EXPECT_STREQ(s.szName, "Photos");
    EXPECT_STREQ(s.szComment, "holiday pictures");
    EXPECT_STREQ(s.szPath, "/volume1/photo");
    EXPECT_STREQ(s.szInvalidUsers, "eve");
    EXPECT_STREQ(s.szWriteList, "bob");
    EXPECT_STREQ(s.szReadList, "ann,@staff");
    EXPECT_EQ(s.fType, VALT_SHARE_NO_ACCESS);
    EXPECT_EQ(s.fBrowseable, 0);
  };
  same(*unpacked);

  // A larger block keeps its size; the record packs the same again.
  const std::string big(400, 'b');
  const VALTSHARE big_t = Template("y", "/y", big.c_str());
  block = VALTShareAlloc(&big_t);
  ASSERT_NE(block, nullptr);
  const int big_size = block->cbAlloc;
  ASSERT_EQ(VALTShareDBUnPack(packed.get(), &block), 0);
  unpacked.reset(block);
  EXPECT_EQ(unpacked->cbAlloc, big_size);
  EXPECT_EQ(unpacked->cbShare, share->cbShare);
  same(*unpacked);
  const std::unique_ptr<void, valt::FreeDeleter> again(VALTShareDBPack(unpacked.get()));
  ASSERT_TRUE(again);
  // The packed length is read from byte 36 of the first packing, so the repacking is compared over
  // exactly that many bytes.
  const size_t length = static_cast<size_t>(
      valt::share::GetWord(static_cast<const char*>(packed.get()) + valt::share::kPackedLengthAt));
  EXPECT_EQ(Bytes(again.get(), length), Bytes(packed.get(), length));

  // No block yet: one is allocated.
  block = nullptr;
  // With a null *share, the unpack allocates a new block for the record.
  ASSERT_EQ(VALTShareDBUnPack(packed.get(), &block), 0);
  unpacked.reset(block);
  same(*unpacked);
}

TEST(SharePack, RefusesARecordWhoseTextsAreNotInItsBlock) {
  VALTSHARE outside = Template("a", "/p");
  // The block claims room for only 5 text bytes, while the template's texts point at string
  // literals outside it. Packing therefore refuses with ERR_BAD_PARAMETER.
  outside.cbAlloc = outside.cbShare = static_cast<int>(sizeof(VALTSHARE)) + 5;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBPack(&outside), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VALTShareDBPack(nullptr), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// A database value is never trusted: every length and offset it holds is
// checked against its real size.
TEST(ShareUnpack, RefusesValuesThatLieAboutTheirShape) {
  const VALTSHARE t = Template("ab", "/p", "", "", "w");
  const UniqueShare share(VALTShareAlloc(&t));
  ASSERT_TRUE(share);
  const std::unique_ptr<void, valt::FreeDeleter> packed(VALTShareDBPack(share.get()));
  ASSERT_TRUE(packed);
  // The 52 bytes hold the same layout as the packing test's record ("ab", "/p", write list "w"),
  // with READ_ONLY and browseable 1.
  const std::string good = Bytes(packed.get(), 52);
  // Overwrites the 4 bytes at a byte offset with a little-endian word, leaving the rest of the
  // good record as it was.
  const auto with_word = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    bytes.replace(at, 4, Word(value));
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int size;
  };
  // 43 is one byte short of the 44-byte minimum, and 51 drops the final NUL. 53 exceeds the 52
  // bytes, and 40 is under the minimum. 47 differs from 52 - 4 = 48. An offset of 39 falls in the
  // header, and 48 lies past the texts. 0xFFFFFFF0 reads as -16. 0x80000010 is negative and so
  // close to INT32_MIN that taking the header's 40 off it would overflow.
  const Case cases[] = {
      {"shorter than a header", good.substr(0, 43), 43},
      {"cut behind its texts", good.substr(0, 51), 51},
      {"a packed length beyond the value", with_word(36, 53), 52},
      {"a packed length inside the header", with_word(36, 40), 52},
      {"a record size other than the length's", with_word(40, 47), 52},
      {"a text offset inside the header", with_word(4, 39), 52},
      {"a text offset behind the texts", with_word(8, 48), 52},
      {"a negative text offset", with_word(12, 0xFFFFFFF0u), 52},
      {"a text offset that the header would take below INT32_MIN", with_word(16, 0x80000010u), 52},
      {"a text without its NUL", good.substr(0, 51) + "x", 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VALTSHARE* out = nullptr;
    VLIBErrorSet(0);
    EXPECT_EQ(valt::share::UnpackShare(c.bytes.data(), c.size, &out), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
    // A refused value leaves *share as it was: null, with nothing allocated.
    EXPECT_EQ(out, nullptr);
  }
  VALTSHARE* out = nullptr;
  ASSERT_EQ(valt::share::UnpackShare(good.data(), 52, &out), 0);
  const UniqueShare owned(out);
  EXPECT_STREQ(out->szName, "ab");
  EXPECT_STREQ(out->szWriteList, "w");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBUnPack(nullptr, &out), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ShareFTypeGetFromConf, KnowsThreePairsExactly) {
  const struct {
    const char* guest;
    const char* writeable;
    int type;
    int code;
  } cases[] = {
      {"yes", "yes", VALT_SHARE_READ_WRITE, 0}, {"yes", "no", VALT_SHARE_READ_ONLY, 0},
      {"no", "no", VALT_SHARE_NO_ACCESS, 0},    {"no", "yes", -1, ERR_UNICODE},
      {"Yes", "yes", -1, ERR_UNICODE},          {"yes", "", -1, ERR_UNICODE},
      {nullptr, "yes", -1, ERR_BAD_PARAMETER},  {"yes", nullptr, -1, ERR_BAD_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.guest != nullptr ? c.guest : "(null)") + "/" +
                 (c.writeable != nullptr ? c.writeable : "(null)"));
    VLIBErrorSet(0);
    EXPECT_EQ(ShareFTypeGetFromConf(c.guest, c.writeable), c.type);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
}

TEST(ShareFTypeSetToConf, WritesThePairOfTheNarrowestAccessBitFirst) {
  const struct {
    int type;
    const char* guest;
    const char* writeable;
  } cases[] = {
      {4, "no", "no"}, {2, "yes", "yes"}, {1, "yes", "no"}, {3, "yes", "yes"}, {5, "no", "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    char guest[32] = "";
    char writeable[32] = "";
    ASSERT_EQ(ShareFTypeSetToConf(c.type, guest, writeable, sizeof guest, sizeof writeable), 0);
    EXPECT_STREQ(guest, c.guest);
    EXPECT_STREQ(writeable, c.writeable);
  }
  char guest[32] = "";
  char writeable[32] = "";
  const struct {
    int type;
    char* guest;
    char* writeable;
    int cb_guest;
    int cb_writeable;
    int code;
  } failures[] = {
      {8, guest, writeable, 32, 32, ERR_SHARE_TYPE},
      {0, guest, writeable, 32, 32, ERR_BAD_PARAMETER},
      {-1, guest, writeable, 32, 32, ERR_BAD_PARAMETER},
      {1, nullptr, writeable, 32, 32, ERR_BAD_PARAMETER},
      {1, guest, nullptr, 32, 32, ERR_BAD_PARAMETER},
      {1, guest, writeable, 3, 32, ERR_BAD_PARAMETER},
      {1, guest, writeable, 32, 3, ERR_BAD_PARAMETER},
  };
  for (const auto& f : failures) {
    VLIBErrorSet(0);
    EXPECT_EQ(ShareFTypeSetToConf(f.type, f.guest, f.writeable, f.cb_guest, f.cb_writeable), -1);
    EXPECT_EQ(VLIBErrorGet(), f.code);
  }
}

TEST(ShareSectionTypeGet, KnowsTheReservedNamesInAnyCase) {
  // Case is ignored, and "home" is reserved as well as "homes".
  for (const char* name : {"global", "GLOBAL", "Homes", "home", "printers"}) {
    EXPECT_EQ(ShareSectionTypeGet(name), VALT_SECTION_RESERVED) << name;
  }
  // The whole name is compared, so a suffix ("globals"), a prefix ("print") or a leading blank
  // makes it a share.
  for (const char* name : {"music", "globals", "print", "", " global"}) {
    EXPECT_EQ(ShareSectionTypeGet(name), VALT_SECTION_SHARE) << name;
  }
  VLIBErrorSet(0);
  EXPECT_EQ(ShareSectionTypeGet(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ShareParseSectionName, TakesTheTextBetweenTheFirstOpenAndTheLastCloseBracket) {
  const struct {
    const char* line;
    int size;
    const char* name;
  } cases[] = {
      {"[music]", 64, "music"}, {"[ my share ]  \n", 64, " my share "}, {"[a]b]", 64, "a]b"},
      {"x[a[b]", 64, "a[b"},    {"no brackets", 64, "no brackets"},     {"[open", 64, "open"},
      {"[music]", 4, "mus"},  // cut to the buffer before the bracket is looked for
      {"[music]", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    char name[64];
    // Filling with 'z' shows that the terminator is written in every case, including size 1.
    std::memset(name, 'z', sizeof name);
    ASSERT_EQ(VALTShareParseSectionName(c.line, name, c.size), 0);
    EXPECT_STREQ(name, c.name);
  }
  char name[8];
  for (int size : {0, -1}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTShareParseSectionName("[a]", name, size), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTShareParseSectionName(nullptr, name, 8), -1);
  EXPECT_EQ(VALTShareParseSectionName("[a]", nullptr, 8), -1);
}

// Cuts at every comma into a set, so order and repeats are lost and an empty item becomes "".
std::set<std::string> Names(const std::string& list) {
  std::set<std::string> names;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
    names.insert(list.substr(start, comma - start));
  }
  names.insert(list.substr(start));
  return names;
}

TEST(RemoveSameUsers, KeepsEachNameOnceAndDropsEmptyItems) {
  const struct {
    const char* list;
    std::set<std::string> names;
  } cases[] = {
      {"a,b,a,,b", {"a", "b"}},
      {"Bob,bob,BOB", {"Bob", "bob", "BOB"}},  // names compare with their case
      {"john smith,@DOM\\domain users,john smith", {"john smith", "@DOM\\domain users"}},
      {"only", {"only"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::string list = c.list;
    // Returns 1 for a list with names, 0 for an empty string and -1 for null.
    ASSERT_EQ(RemoveSameUsers(list.data()), 1);
    // The list is shortened in place, so the string is cut at its new NUL.
    list.resize(std::strlen(list.c_str()));
    EXPECT_EQ(Names(list), c.names);
    // Each name once, joined without an empty item or a trailing comma.
    size_t length = c.names.size() - 1;
    // For "a,b,a,,b" the names a and b give 1 comma plus 2 letters: 3 bytes, "a,b".
    for (const std::string& name : c.names) length += name.size();
    EXPECT_EQ(list.size(), length);
  }
  char empty[] = "";
  EXPECT_EQ(RemoveSameUsers(empty), 0);
  EXPECT_STREQ(empty, "");
  VLIBErrorSet(0);
  EXPECT_EQ(RemoveSameUsers(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ShareConfList, QuotedItemsHoldTheirBlanksAndCommasBothWays) {
  const struct {
    const char* conf;
    std::vector<std::string> names;
  } reads[] = {
      {"nobody,\"john smith\",\"@DOM\\domain users\",nobody",
       {"nobody", "john smith", "@DOM\\domain users", "nobody"}},
      {"a,,b", {"a", "", "b"}},
      {"", {""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"open", {"open"}},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.conf);
    EXPECT_EQ(valt::share::SplitConfList(r.conf), r.names);
  }
  const struct {
    const char* list;
    const char* conf;
  } writes[] = {
      {"bob,john smith,@DOM\\domain users", "bob,\"john smith\",\"@DOM\\domain users\""},
      {"a\tb", "\"a\tb\""},
      {"a,,b", "a,,b"},
      {"", ""},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.list);
    EXPECT_EQ(valt::share::QuoteConfList(w.list), w.conf);
  }
}

}  // namespace
