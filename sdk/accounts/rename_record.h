// The record of renames whose later steps are not done yet: the account
// files hold the new name, the groups' members and the shares' lists still
// the old one. It is written whole and synced before the account files
// change, and forgotten only once the groups and shares carry every rename
// of it, so that a call killed (or failing) in between leaves it to the next
// change, which carries it on first. Until then a recorded old name stays as
// written wherever a list is resolved (accounts/recorded_renames.h).
//
// Each rename names the account it was made for by its id (uid or gid): it
// holds only while that account has the new name and no account has the
// old one, so it never applies to a later account of the same name.
#ifndef VALT_SDK_ACCOUNTS_RENAME_RECORD_H_
#define VALT_SDK_ACCOUNTS_RENAME_RECORD_H_

#include <valt/group.h>
#include <valt/user.h>

#include <span>
#include <string>
#include <vector>

namespace valt::accounts {

// One recorded rename. A user's old name is its key (upper-cased), as the
// batch's rename map has it; a group's is its stored name.
struct RecordedRename {
  std::string old_name;
  std::string new_name;
  int id;  // the account's uid or gid
};

// Which renames a record holds, and where it lies: in the folder only root
// may write, beside the account files.
enum class RenameKind { kUsers, kGroup };

class RenameRecord {
 public:
  explicit RenameRecord(RenameKind kind);

  // Replaces the record with these renames (base's whole-file replacement,
  // mode 0600). 0, or -1 with the failed step logged with unit and its code
  // recorded (ERR_DISK_FULL when the disk is full, else ERR_WRITE_FAILED):
  // the change must then not go on.
  int Write(std::span<const RecordedRename> renames, const char* unit) const;

  // The recorded renames; none when there is no record, or none whole and
  // of the caller's own that no one else may write (logged when one is
  // there but not whole). A directory at its path is moved aside and logged
  // (Write does the same). The error state is not touched.
  std::vector<RecordedRename> Read() const;

  // Removes the record (its folder synced).
  void Forget() const;

  const char* path() const { return path_; }

 private:
  const char* path_;
};

// Whether the user files hold the rename: the new name is a user with the
// recorded uid, and the old name is none (or is the new one in another
// case). A read that fails counts as not held.
bool UserRenameHeld(VALTUSERDB* users, const RecordedRename& rename);

// Whether the group files hold the rename, likewise with the gid.
bool GroupRenameHeld(VALTGROUPDB* groups, const RecordedRename& rename);

}  // namespace valt::accounts

#endif  // VALT_SDK_ACCOUNTS_RENAME_RECORD_H_
