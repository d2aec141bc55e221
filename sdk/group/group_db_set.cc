// Adding, changing or renaming one local group in the group database.
#include <grp.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "file/fields.h"
#include "file/line_text_check.h"
#include "group/group_internal.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::DbBlock;
using valt::group::kUnitSet;

// The record's name is upper-cased into this many bytes.
constexpr int kKeySize = 129;

// The bytes stored under a key, or nothing when there is no record; -1 for a
// failed read.
int ReadStored(VALTBDB* file, const std::string& key, std::optional<std::string>* value) {
  DbBlock block;
  value->reset();
  if (valt::GetText(file, key, &block) == 0) {
    value->emplace();
    if (block.size > 0) (*value)->assign(static_cast<const char*>(block.data), block.size);
    return 0;
  }
  return VLIBErrorGet() == ERR_NOT_FOUND ? 0 : -1;
}

// The ".name" and ".desc" records of one key as they stood before a change.
struct Stored {
  std::string key;
  std::optional<std::string> name;
  std::optional<std::string> desc;

  int Read(VALTGROUPDB* db) {
    return ReadStored(db->pGRPName, key, &name) != 0 || ReadStored(db->pGRPDesc, key, &desc) != 0
               ? -1
               : 0;
  }

  // Puts the records back as they were read: 0, or -1.
  int Restore(VALTGROUPDB* db) const {
    int result = 0;
    const int cb_key = static_cast<int>(key.size()) + 1;
    for (const auto& [file, value] :
         {std::pair{db->pGRPName, &name}, std::pair{db->pGRPDesc, &desc}}) {
      if (value->has_value()) {
        if (VALTBDbSet(file, key.c_str(), cb_key, (*value)->data(),
                       static_cast<int>((*value)->size())) != 0) {
          result = -1;
        }
      } else if (VALTBDbDelete(file, key.c_str(), cb_key) != 0 && VLIBErrorGet() != ERR_NOT_FOUND) {
        result = -1;
      }
    }
    return result;
  }
};

// One change of the database, made only once every record it writes has
// been computed. When a write fails, the records it touched are put back as
// they were, so no group vanishes from the database (and from the files at
// the next dump); when even that fails, the sync times are invalidated so
// that the next open rebuilds the database from the group files.
class GroupChange {
 public:
  GroupChange(VALTGROUPDB* db, std::string key, const valt::group::MemberResolution& members)
      : db_(db), key_(std::move(key)), members_(members) {}

  int Run(VALTGROUP* group, const std::optional<std::string>& old_key) {
    int old_gid = 0;
    bool in_place = false;
    std::optional<std::string> desc;
    if (old_key) {
      std::optional<std::string> old_desc;
      DbBlock block;
      if (valt::GetText(db_->pGRPDesc, *old_key, &block) == 0) {
        old_desc = std::string(block.text());
      } else if (VLIBErrorGet() != ERR_NOT_FOUND) {
        return -1;
      }
      const int deletable = valt::group::CheckDeletable(db_, *old_key, &old_gid);
      if (deletable < 0) return -1;
      if (deletable == 1) {
        // A system group is only changed where it stands, under its own
        // name, and "users" not at all: ERR_GROUP_NOT_DELETABLE stays.
        if (key_ != *old_key || key_ == "USERS") return -1;
        in_place = true;
      }
      if (old_desc) {
        // The description line keeps its text under the new name.
        const std::vector<std::string_view> fields = valt::SplitFields(*old_desc, ':', 2);
        if (fields.size() < 2) return valt::Fail(ERR_BAD_FORMAT, kUnitSet, __LINE__);
        desc = std::string(group->szName) + ":" + std::string(fields[1]);
      }
    }

    struct group unix_group = {};
    if (VALTGroupToUnixGroup(group, &unix_group) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTGroupToUnixGroup failed. valterr=0x%04X", kUnitSet, __LINE__,
                   VLIBErrorGet());
      return -1;
    }
    char* text_raw = nullptr;
    int cb_text = 0;
    const int packed = valt::group::GroupDBPackFromUnix(&unix_group, &text_raw, &cb_text, members_);
    const std::unique_ptr<char, valt::FreeDeleter> text(text_raw);
    if (packed < 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTGroupDBPackFromUnix failed. valterr=0x%04X", kUnitSet,
                   __LINE__, VLIBErrorGet());
      return -1;
    }

    // Everything is computed: what the change touches is kept for putting
    // back.
    new_records_.key = key_;
    if (new_records_.Read(db_) != 0) return -1;
    if (old_key && *old_key != key_) {
      old_records_.emplace();
      old_records_->key = *old_key;
      if (old_records_->Read(db_) != 0) return -1;
    }
    if (Write(group->gid, old_key, old_gid, in_place, desc, text.get(), cb_text) == 0) return 0;
    PutBack(old_key, old_gid);
    return -1;
  }

 private:
  int Write(int gid, const std::optional<std::string>& old_key, int old_gid, bool in_place,
            const std::optional<std::string>& desc, const char* text, int cb_text) {
    if (valt::group::MarkGroupDbChanging(db_) != 0) return -1;
    if (old_key && !in_place) {
      removed_old_ = true;
      if (valt::group::RemoveGroup(db_, *old_key, old_gid) != 0) return -1;
    }
    if (desc && valt::StoreText(db_->pGRPDesc, key_, *desc) != 0) return -1;
    // The whole buffer the text was made in: the text, its NUL and zeros.
    if (VALTBDbSet(db_->pGRPName, key_.c_str(), static_cast<int>(key_.size()) + 1, text, cb_text) !=
        0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pGRPName failed, str=%s. valterr=0x%04X", kUnitSet,
                   __LINE__, key_.c_str(), VLIBErrorGet());
      return -1;
    }
    if (!in_place && StoreId(gid, key_) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pGRPGID failed. valterr=0x%04X", kUnitSet, __LINE__,
                   VLIBErrorGet());
      return -1;
    }
    return 0;
  }

  int StoreId(int gid, const std::string& key) {
    const std::array<char, 7> gid_key = valt::IdKey(gid);
    return VALTBDbSet(db_->pGRPGID, gid_key.data(),
                      static_cast<int>(std::strlen(gid_key.data())) + 1, key.c_str(),
                      static_cast<int>(key.size()) + 1);
  }

  void PutBack(const std::optional<std::string>& old_key, int old_gid) {
    const valt::SavedError error;
    int result = new_records_.Restore(db_);
    if (old_records_ && old_records_->Restore(db_) != 0) result = -1;
    // One gid record of the old group, whether or not the removal got to it.
    if (removed_old_ && (valt::DeleteOwnIdRecord(db_->pGRPGID, old_gid, *old_key, kUnitSet) != 0 ||
                         StoreId(old_gid, *old_key) != 0)) {
      result = -1;
    }
    if (result != 0) {
      valt::SysLog(LOG_ERR, "%s:%d group %s half stored: the database will be rebuilt", kUnitSet,
                   __LINE__, key_.c_str());
      valt::group::MarkGroupDbChanging(db_);
    }
    error.Restore();
  }

  VALTGROUPDB* db_;
  std::string key_;
  const valt::group::MemberResolution& members_;
  Stored new_records_;
  std::optional<Stored> old_records_;
  bool removed_old_ = false;
};

int Set(VALTGROUPDB* db, const std::optional<std::string>& old_key, VALTGROUP* group,
        const valt::group::MemberResolution& members) {
  if (VALTGroupIsValidName(group->szName) != 1) {
    return valt::Fail(ERR_BAD_GROUP_NAME, kUnitSet, __LINE__);
  }
  const std::optional<std::string> key = valt::group::KeyOf(group->szName, kKeySize);
  if (!key) {
    valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s.", kUnitSet, __LINE__,
                 group->szName);
    return -1;
  }
  return GroupChange(db, *key, members).Run(group, old_key);
}

}  // namespace

namespace valt::group {

int StoreInPlace(VALTGROUPDB* db, const std::string& key, VALTGROUP* group,
                 const MemberResolution& members) {
  struct group unix_group = {};
  if (VALTGroupToUnixGroup(group, &unix_group) != 0) return -1;
  char* text_raw = nullptr;
  int cb_text = 0;
  const int packed = GroupDBPackFromUnix(&unix_group, &text_raw, &cb_text, members);
  const std::unique_ptr<char, FreeDeleter> text(text_raw);
  if (packed < 0) return -1;
  if (MarkGroupDbChanging(db) != 0) return -1;
  // The whole buffer the text was made in: the text, its NUL and zeros.
  return VALTBDbSet(db->pGRPName, key.c_str(), static_cast<int>(key.size()) + 1, text.get(),
                    cb_text);
}

bool FitsGroupFile(const VALTGROUP& group) {
  if (group.ppszMember == nullptr) return true;
  for (char* const* member = group.ppszMember; *member != nullptr; ++member) {
    if (!FitsGroupMember(*member)) return false;
  }
  return true;
}

int GroupDBSet(PVALTGROUPDB pGroupDb, const char* szOldKey, int cbOldKey, PVALTGROUP pGroup,
               const MemberResolution& members) noexcept {
  return valt::Guarded(kUnitSet, -1, [&] {
    if (pGroupDb == nullptr || pGroup == nullptr || !valt::group::FitsGroupFile(*pGroup)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    std::optional<std::string> old_key;
    if (szOldKey != nullptr) {
      old_key = valt::group::CallerKey(szOldKey, cbOldKey, kUnitSet, __LINE__);
      if (!old_key) return -1;
    }
    return Set(pGroupDb, old_key, pGroup, members);
  });
}

}  // namespace valt::group
