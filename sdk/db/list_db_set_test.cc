// String lists stored in a database as one '#' record and read back.
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/handle.h"
#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using UniqueList = Handle<VLIBSzListFree>;

// Each push is checked as a test expectation, so a failed push marks the test failed but still
// returns the list; the handle frees it with VLIBSzListFree.
UniqueList MakeList(std::initializer_list<const char*> items) {
  PVLIBSZLIST list = PslVLIBSzListAlloc(0);
  for (const char* item : items) EXPECT_GE(VLIBSzListPush(&list, item), 0);
  return UniqueList(list);
}

// Copies the items in index order, 0 to nItem - 1, so two lists can be compared by their texts
// alone, whatever else their packed blocks hold.
std::vector<std::string> Items(const VLIBSZLIST* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->nItem; ++i) items.emplace_back(SzVLIBSzListGet(list, i));
  return items;
}

// The bytes VALTListDBSet should store: the packed block, cbTotal bytes long, copied out before
// the packed copy is freed.
std::string Packed(const VLIBSZLIST* list) {
  void* packed = VALTListDBPack(list, list->cbTotal);
  std::string bytes(static_cast<char*>(packed), list->cbTotal);
  std::free(packed);
  return bytes;
}

TEST(ListDbSet, StoresThePackedListUnderTheUpperCasedNameWithItsNul) {
  struct Case {
    const char* name;
    std::string key;
  };
  // Each key is built with an explicit length so that its trailing NUL is part of the string;
  // "global" gives 8 bytes: '#', six letters and the NUL.
  const Case cases[] = {
      {"global", std::string("#GLOBAL\0", 8)},
      {"Homes", std::string("#HOMES\0", 7)},
      {"caf\xc3\xa9-1", std::string("#CAF\xc3\xa9-1\0", 9)},  // only a to z change
      {"", std::string("#\0", 2)},
  };
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("share.db"));
  UniqueList list = MakeList({"global", "workgroup = VALT", ""});
  // The same list is stored under each name in turn; every name has its own key, so each lookup
  // checks only its own record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VALTListDBSet(db.get(), c.name, list.get()), 0);
    EXPECT_EQ(Get(db.get(), c.key), Packed(list.get()));
  }
}

TEST(ListDbSet, ReadsBackTheSameItemsAndReplacesAnEarlierList) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("share.db"), O_RDWR | O_CREAT, 1);
  ASSERT_EQ(VALTListDBSet(db.get(), "printers", MakeList({"old"}).get()), 0);
  UniqueList list = MakeList({"printers", "path = /var/spool", "", "printable = yes"});
  // Item 2's text stays in the list's block, so cbTotal and the packed record still include it,
  // while the read-back list is compared by its items only.
  SzVLIBSzListRemove(list.get(), 2);  // a removed text stays in the block
  ASSERT_EQ(VALTListDBSet(db.get(), "printers", list.get()), 0);

  // The walk from the first record finds exactly one record: the second store under "#PRINTERS\0"
  // replaced the list holding "old".
  int end = 0;
  VALTBDbCursorSetType(db.get(), VALT_BDB_CURSOR_FIRST);
  ASSERT_EQ(Walk(db.get(), 0, &end).size(), 1u);  // one record, even with duplicate keys
  const std::string stored = Get(db.get(), std::string("#PRINTERS\0", 10));
  UniqueList read(VALTListDBUnpack(stored.data(), static_cast<int>(stored.size())));
  ASSERT_TRUE(read);
  EXPECT_EQ(Items(read.get()), Items(list.get()));
}

TEST(ListDbSet, RefusesMissingArguments) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("share.db"));
  UniqueList list = MakeList({"x"});
  struct Case {
    VALTBDB* db;
    const char* name;
    const VLIBSZLIST* list;
  };
  for (const Case& c : {Case{nullptr, "a", list.get()}, Case{db.get(), nullptr, list.get()},
                        Case{db.get(), "a", nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTListDBSet(c.db, c.name, c.list), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
}

TEST(ListDbSet, AFailedStoreIsReported) {
  TempDir dir;
  // The database is created and closed, then reopened read-only, so the store itself fails;
  // VALTListDBSet returns -1 and leaves ERR_DB_DEL as the recorded code.
  OpenBdb(dir.Path("share.db")).reset();
  UniqueBdb db = OpenBdb(dir.Path("share.db"), O_RDONLY);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTListDBSet(db.get(), "global", MakeList({"global"}).get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_DEL);
}

}  // namespace
}  // namespace valt::test
