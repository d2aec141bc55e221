// The group record on its own: the builder, the text it is unpacked from,
// its view as the system's struct group and the check of a group's name.
#include <grp.h>
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cstring>
#include <string>
#include <vector>

#include "group/group_internal.h"

namespace {

using valt::group::UniqueGroup;

// Walks the null-terminated pointer array and copies each member text in order, so the comparisons
// check content and order, not addresses.
std::vector<std::string> Members(const VALTGROUP* group) {
  std::vector<std::string> members;
  for (char** member = group->ppszMember; *member != nullptr; ++member)
    members.emplace_back(*member);
  return members;
}

// Every text of the record lies inside its block.
void ExpectInside(const VALTGROUP* group) {
  // A text counts as inside when its terminating NUL is at or before the last byte of the cbAlloc
  // bytes that start at the record itself.
  const char* start = reinterpret_cast<const char*>(group);
  const char* end = start + group->cbAlloc;
  EXPECT_GE(group->szName, start);
  EXPECT_LE(group->szName + std::strlen(group->szName), end - 1);
  for (char** member = group->ppszMember; *member != nullptr; ++member) {
    EXPECT_GE(*member, start);
    EXPECT_LE(*member + std::strlen(*member), end - 1);
  }
}

// The expected layout is the header, then one pointer per member plus a null pointer, then the
// name with its NUL, then each member with its NUL, all packed back to back. With two members that
// is three pointers, then 6 bytes for "staff", 4 for "ann" and 3 for "Bo".
TEST(GroupAlloc2, LaysOutThePointersTheNameAndTheMembersBehindTheHeader) {
  char* members[] = {const_cast<char*>("ann"), const_cast<char*>("Bo"), nullptr};
  VALTGROUP* raw = nullptr;
  ASSERT_EQ(VALTGroupAlloc2(&raw, "staff", 70000, members), 0);
  const UniqueGroup group(raw);
  const char* base = reinterpret_cast<const char*>(raw);
  // The pointer array starts on the first byte after the header.
  EXPECT_EQ(reinterpret_cast<const char*>(raw->ppszMember), base + sizeof(VALTGROUP));
  EXPECT_EQ(raw->ppszMember[2], nullptr);
  // Two members plus the terminating null pointer make three pointers before the name.
  EXPECT_EQ(raw->szName, base + sizeof(VALTGROUP) + 3 * sizeof(char*));
  EXPECT_STREQ(raw->szName, "staff");
  // "staff" with its NUL takes 6 bytes, so the first member starts 6 bytes past the name.
  EXPECT_EQ(raw->ppszMember[0], raw->szName + 6);
  EXPECT_STREQ(raw->ppszMember[0], "ann");
  EXPECT_EQ(raw->ppszMember[1], raw->ppszMember[0] + 4);
  EXPECT_STREQ(raw->ppszMember[1], "Bo");
  // Exactly what it holds.
  EXPECT_EQ(raw->cbAlloc, static_cast<int>(sizeof(VALTGROUP) + 3 * sizeof(char*) + 6 + 4 + 3));
  // The gid is kept as given, even when it does not fit in 16 bits.
  EXPECT_EQ(raw->gid, 70000);
  // A name without a backslash gives the local type.
  EXPECT_EQ(raw->type, VALT_GROUP_TYPE_LOCAL);
}

// Only the exact lowercase "nobody" and the empty text are dropped, so the match is
// case-sensitive. A name with a backslash gives the domain type, and a gid of -1 is stored
// unchanged.
TEST(GroupAlloc2, LeavesOutNobodyAndEmptyMembersButKeepsOtherSpellings) {
  char* members[] = {const_cast<char*>("nobody"), const_cast<char*>(""),
                     const_cast<char*>("Nobody"), const_cast<char*>("NOBODY"), nullptr};
  VALTGROUP* raw = nullptr;
  ASSERT_EQ(VALTGroupAlloc2(&raw, "DOM\\sales", -1, members), 0);
  const UniqueGroup group(raw);
  EXPECT_EQ(Members(raw), (std::vector<std::string>{"Nobody", "NOBODY"}));
  EXPECT_EQ(raw->type, VALT_GROUP_TYPE_DOMAIN);
  EXPECT_EQ(raw->gid, -1);
  // After members are dropped, every kept text must still end inside the allocated size.
  ExpectInside(raw);
}

// Passing the address of a pointer that already holds a builder-made record refills that record. A
// larger content raises cbAlloc, while a smaller one keeps the larger size.
TEST(GroupAlloc2, ReusesTheBlockGrowingItButNeverShrinkingIt) {
  const std::string long_member(300, 'm');
  char* many[] = {const_cast<char*>(long_member.c_str()), const_cast<char*>("b"), nullptr};
  char* none[] = {nullptr};
  VALTGROUP* raw = nullptr;
  // A null pointer makes the call allocate, and with no members only the null pointer entry is
  // laid out.
  ASSERT_EQ(VALTGroupAlloc2(&raw, "a", 1, none), 0);
  const int small = raw->cbAlloc;
  // The 300-byte member cannot fit in the first block, so cbAlloc must rise.
  ASSERT_EQ(VALTGroupAlloc2(&raw, "grown", 2, many), 0);
  const int big = raw->cbAlloc;
  EXPECT_GT(big, small);
  EXPECT_EQ(Members(raw), (std::vector<std::string>{long_member, "b"}));
  // This content needs less than the grown block, and the test expects cbAlloc to stay at the
  // grown size.
  ASSERT_EQ(VALTGroupAlloc2(&raw, "c", 3, none), 0);
  // Ownership is taken only after the last call, because each call gets raw by address and may
  // store a different block in it.
  const UniqueGroup group(raw);
  EXPECT_EQ(raw->cbAlloc, big);
  EXPECT_STREQ(raw->szName, "c");
  EXPECT_EQ(raw->gid, 3);
  EXPECT_TRUE(Members(raw).empty());
}

// A name or member that points into the record being refilled is refused with ERR_BAD_PARAMETER.
// The pointer and the content stay as they were. The address one past the block's end is refused
// as well.
TEST(GroupAlloc2, RefusesTextsThatLieInsideTheBlockItRefills) {
  char* members[] = {const_cast<char*>("ann"), nullptr};
  VALTGROUP* raw = nullptr;
  ASSERT_EQ(VALTGroupAlloc2(&raw, "staff", 70000, members), 0);
  const UniqueGroup group(raw);
  char* block = reinterpret_cast<char*>(raw);
  // The block's own name and member, and the address just behind its end.
  char* own_member[] = {raw->ppszMember[0], nullptr};
  char* end_member[] = {block + raw->cbAlloc, nullptr};
  struct Case {
    const char* what;
    const char* name;
    char* const* members;
  };
  const Case cases[] = {
      {"its own name", raw->szName, members},
      {"its own member", "other", own_member},
      {"the address cbAlloc bytes behind its start", "other", end_member},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error code is cleared first, so the check sees only the code this call records.
    VLIBErrorSet(0);
    // A copy of the pointer is passed, so a replaced block would show as same != raw while raw
    // still owns the original.
    VALTGROUP* same = raw;
    EXPECT_EQ(VALTGroupAlloc2(&same, c.name, 1, c.members), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(same, raw);
  }
  // After all three refusals the first content is still intact.
  EXPECT_STREQ(raw->szName, "staff");
  EXPECT_EQ(Members(raw), std::vector<std::string>{"ann"});
}

// A null record pointer, a null name and a null member array are each refused. raw stays null, so
// nothing was allocated.
TEST(GroupAlloc2, RefusesMissingArgumentsAndARecordItDidNotMake) {
  char* members[] = {nullptr};
  VALTGROUP* raw = nullptr;
  const struct {
    PVALTGROUP* record;
    const char* name;
    char* const* members;
  } cases[] = {{nullptr, "a", members}, {&raw, nullptr, members}, {&raw, "a", nullptr}};
  for (const auto& c : cases) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupAlloc2(c.record, c.name, 1, c.members), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(raw, nullptr);
  }
  // A record its caller filled (no allocated size) is left as it is.
  VALTGROUP own = {const_cast<char*>("smmsp"), 25, members, 0, 0};
  // The record is built on the stack and its allocated-size field is 0, so the builder refuses it
  // rather than refilling it or replacing the pointer.
  VALTGROUP* own_pointer = &own;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupAlloc2(&own_pointer, "x", 1, members), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(own_pointer, &own);
  EXPECT_STREQ(own.szName, "smmsp");
  // The free call is expected to accept null without failing.
  VALTGroupFree(nullptr);
}

// The text must split into exactly four colon fields, and an empty name is refused. The third
// field becomes the gid, and the fourth is split on commas with empty and "nobody" members left
// out.
TEST(GroupDBUnpack, ReadsFourFieldsAndTheMembersOfTheLast) {
  struct Case {
    const char* text;
    int result;
    int error;
    const char* name;
    int gid;
    std::vector<std::string> members;
  };
  // Four fields with an empty name give ERR_BAD_GROUP_NAME, but three or five fields give
  // ERR_BAD_FORMAT, which shows the field count is checked first. The empty text also fails the
  // count.
  const Case cases[] = {
      {"grp:x:70", -1, ERR_BAD_FORMAT, "", 0, {}},
      {"grp:x:70:a:b", -1, ERR_BAD_FORMAT, "", 0, {}},
      {"", -1, ERR_BAD_FORMAT, "", 0, {}},
      {":x:70:", -1, ERR_BAD_GROUP_NAME, "", 0, {}},
      {"grp:x:abc:", 0, 0, "grp", 0, {}},
      {"grp:x:12abc:", 0, 0, "grp", 12, {}},
      {"grp::-5:", 0, 0, "grp", -5, {}},
      // Beyond the device's 32-bit long: the nearest end of the range, never
      // the low 32 bits.
      {"grp:x:4294967296:", 0, 0, "grp", 2147483647, {}},
      {"grp:x:-4294967297:", 0, 0, "grp", -2147483647 - 1, {}},
      {"grp:x:100:a,,b", 0, 0, "grp", 100, {"a", "b"}},
      {"grp:x:70000:nobody,a,b,nobody", 0, 0, "grp", 70000, {"a", "b"}},
      {"grp:x:70000:,", 0, 0, "grp", 70000, {}},
      {"DOM\\domain users:x:-1:", 0, 0, "DOM\\domain users", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VLIBErrorSet(0);
    VALTGROUP* raw = nullptr;
    // The owner is created right after the call, so any block a case leaves behind is freed.
    EXPECT_EQ(VALTGroupDBUnpack(c.text, &raw), c.result);
    const UniqueGroup group(raw);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    // For failing cases only the result and the error code are checked.
    if (c.result != 0) continue;
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->szName, c.name);
    EXPECT_EQ(raw->gid, c.gid);
    EXPECT_EQ(Members(raw), c.members);
    // The type is domain exactly when the name contains a backslash.
    EXPECT_EQ(raw->type, std::strchr(c.name, '\\') != nullptr ? VALT_GROUP_TYPE_DOMAIN
                                                              : VALT_GROUP_TYPE_LOCAL);
    ExpectInside(raw);
  }
}

// A second unpack into the same pointer refills the record made by the first one.
TEST(GroupDBUnpack, RefillsTheCallersBlock) {
  VALTGROUP* raw = nullptr;
  ASSERT_EQ(VALTGroupDBUnpack("first:x:70000:ann,bob,cy", &raw), 0);
  ASSERT_EQ(VALTGroupDBUnpack("second:x:70001:dee", &raw), 0);
  const UniqueGroup group(raw);
  // None of the first text's three members are left after the refill.
  EXPECT_STREQ(raw->szName, "second");
  EXPECT_EQ(Members(raw), std::vector<std::string>{"dee"});
  VLIBErrorSet(0);
  // A null text or a null record pointer is refused, and raw stays owned by group.
  EXPECT_EQ(VALTGroupDBUnpack(nullptr, &raw), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBUnpack("a:x:1:", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// VALTGroupAlloc always makes a new record and returns null on failure, recording the same codes
// the unpack gives.
TEST(GroupAlloc, MakesANewRecordFromATextOrNone) {
  const UniqueGroup group(VALTGroupAlloc("staff:x:70000:nobody,ann,nobody"));
  ASSERT_TRUE(group);
  EXPECT_STREQ(group->szName, "staff");
  EXPECT_EQ(Members(group.get()), std::vector<std::string>{"ann"});
  const struct {
    const char* text;
    int error;
  } failures[] = {
      {nullptr, ERR_BAD_PARAMETER}, {"staff:x", ERR_BAD_FORMAT}, {":x:1:", ERR_BAD_GROUP_NAME}};
  for (const auto& f : failures) {
    VLIBErrorSet(0);
    // Each failure returns null and records the code that matches its cause.
    EXPECT_EQ(VALTGroupAlloc(f.text), nullptr);
    EXPECT_EQ(VLIBErrorGet(), f.error);
  }
}

// The system structure is filled with pointers into the record, not with copies. The password is
// the shadow marker "x", and the gid is converted to gid_t.
TEST(GroupToUnixGroup, PointsTheSystemRecordIntoTheGroup) {
  const UniqueGroup group(VALTGroupAlloc("DOM\\sales:x:-1:ann"));
  ASSERT_TRUE(group);
  struct group unix_group = {};
  ASSERT_EQ(VALTGroupToUnixGroup(group.get(), &unix_group), 0);
  // The check compares pointers, not strings, because the structure shares the record's storage.
  EXPECT_EQ(unix_group.gr_name, group->szName);
  EXPECT_STREQ(unix_group.gr_passwd, "x");
  // Converting -1 to the unsigned gid_t gives that type's largest value.
  EXPECT_EQ(unix_group.gr_gid, static_cast<gid_t>(-1));
  EXPECT_EQ(unix_group.gr_mem, group->ppszMember);
  // Either null argument is refused with ERR_BAD_PARAMETER.
  for (auto [record, out] : {std::pair<VALTGROUP*, struct group*>{nullptr, &unix_group},
                             std::pair<VALTGROUP*, struct group*>{group.get(), nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupToUnixGroup(record, out), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
}

// A valid name has 1 to 15 characters, counted as characters, not bytes. It may not start with a
// hyphen or a space or end with a space, but inner spaces, hyphens, dots and underscores are
// allowed. Backslash, colon, comma, at-sign and slash are refused.
TEST(GroupIsValidName, TakesUpToFifteenCharactersOfTheNameAlphabet) {
  struct Case {
    const char* name;
    int valid;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"staff", 1},
      {"Sales Team-2.a_", 1},
      {"fifteen_chars_x", 1},
      {"sixteen_chars_xx", 0},
      // Fifteen two-byte characters, thirty bytes.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       1},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       0},
      {"-staff", 0},
      {" staff", 0},
      {"staff ", 0},
      {"st aff", 1},
      {"staff-", 1},
      {"DOM\\sales", 0},
      {"a:b", 0},
      {"a,b", 0},
      {"a@b", 0},
      {"a/b", 0},
      // Not UTF-8.
      {"\xff", 0},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE is given a label in place of a null name.
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // The result is compared as the integers 1 and 0.
    EXPECT_EQ(VALTGroupIsValidName(c.name), c.valid);
  }
}

}  // namespace
