// The group record tests' scene: a group database of three files in a
// scratch folder, filled record by record the way a build from the group
// files fills it.
#ifndef VALT_SDK_GROUP_GROUP_RECORD_TEST_UTIL_H_
#define VALT_SDK_GROUP_GROUP_RECORD_TEST_UTIL_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/group.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "group/group_internal.h"

namespace valt::test {

// The three files prefix + ".name", ".id" (duplicate keys) and ".desc",
// created when missing and closed with the object.
class GroupDbFiles {
 public:
  explicit GroupDbFiles(const std::string& prefix) {
    db_.pGRPName = VALTBDbOpen((prefix + ".name").c_str(), O_RDWR | O_CREAT, 0);
    db_.pGRPGID = VALTBDbOpen((prefix + ".id").c_str(), O_RDWR | O_CREAT, 1);
    db_.pGRPDesc = VALTBDbOpen((prefix + ".desc").c_str(), O_RDWR | O_CREAT, 0);
  }
  ~GroupDbFiles() {
    for (VALTBDB* file : {db_.pGRPName, db_.pGRPGID, db_.pGRPDesc}) {
      if (file != nullptr) VALTBDbClose(file);
    }
  }
  GroupDbFiles(const GroupDbFiles&) = delete;
  GroupDbFiles& operator=(const GroupDbFiles&) = delete;

  bool open() const {
    return db_.pGRPName != nullptr && db_.pGRPGID != nullptr && db_.pGRPDesc != nullptr;
  }
  VALTGROUPDB* get() { return &db_; }

 private:
  VALTGROUPDB db_{};
};

// The key of a name as the group files' build makes it.
inline std::string GroupKey(const std::string& name) {
  const std::optional<std::string> key = group::KeyOf(name.c_str(), 129);
  EXPECT_TRUE(key.has_value()) << name;
  return key.value_or("");
}

// A text stored with its NUL, under a text key with its NUL.
inline void PutGroupText(VALTBDB* db, const std::string& key, const std::string& value) {
  ASSERT_EQ(StoreText(db, key, value), 0) << key;
}

// A group as a build stores a line of "/etc/group": its text under its
// name's key and, for a local group, the key under its gid; the description
// line when one is given.
inline void StoreGroup(VALTGROUPDB* db, const std::string& text, const std::string& desc = "") {
  const std::string name = text.substr(0, text.find(':'));
  const std::string key = GroupKey(name);
  PutGroupText(db->pGRPName, key, text);
  if (!group::IsDomainName(name)) {
    const size_t gid_at = text.find(':', text.find(':') + 1) + 1;
    PutGroupText(db->pGRPGID, IdKey(std::atoi(text.c_str() + gid_at)).data(), key);
  }
  if (!desc.empty()) PutGroupText(db->pGRPDesc, key, desc);
}

// The text stored under a key, "" when there is none.
inline std::string StoredText(VALTBDB* db, const std::string& key) {
  DbBlock value;
  if (GetText(db, key, &value) != 0) return "";
  return std::string(value.text());
}

// The gid index as (gid key, name key) pairs in key order.
inline std::vector<std::pair<std::string, std::string>> GidIndex(VALTGROUPDB* db) {
  std::vector<std::pair<std::string, std::string>> records;
  EXPECT_EQ(VALTBDbCursorSetType(db->pGRPGID, VALT_BDB_CURSOR_FIRST), 0);
  DbBlock key;
  DbBlock value;
  while (VALTBDbCursorGet(db->pGRPGID, 1, &key.data, &key.size, &value.data, &value.size) == 0) {
    records.emplace_back(std::string(key.text()), std::string(value.text()));
    VALTBDbCursorSetType(db->pGRPGID, VALT_BDB_CURSOR_NEXT);
  }
  return records;
}

}  // namespace valt::test

#endif  // VALT_SDK_GROUP_GROUP_RECORD_TEST_UTIL_H_
