// The renames of a batch cut short after its account files held them but
// before its groups and shares did, and the rename of a group cut short
// before the shares' lists held it: the next batch (and, for a group, the
// next group change) carries them on (their records). Until then a recorded
// old name stays in the groups and shares as written wherever their lists are
// resolved (a cache built from the group file or smb.conf, a group or share
// stored meanwhile), instead of being dropped as no user's or no group's: the
// caches agree with the files, and the call that carries the rename on finds
// the old name.
#ifndef VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_
#define VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_

#include <valt/group.h>
#include <valt/user.h>

#include <map>
#include <set>
#include <string>

namespace valt::accounts {

class RecordedRenames {
 public:
  // Reads the records: the user renames whose new name is one of users and
  // whose old name is not (or is the new one in another case), and, with
  // groups, the group rename likewise. None without users or a record; the
  // error state is left as it was.
  explicit RecordedRenames(VALTUSERDB* users, VALTGROUPDB* groups = nullptr);

  // The user renames: upper-cased old name: new name.
  const std::map<std::string, std::string>& renames() const { return renames_; }

  // Whether key is a recorded old name: an upper-cased user name, or a group
  // item ('@' and the upper-cased group name).
  bool Holds(const std::string& key) const {
    return renames_.count(key) != 0 || old_groups_.count(key) != 0;
  }

 private:
  std::map<std::string, std::string> renames_;
  std::set<std::string> old_groups_;
};

}  // namespace valt::accounts

#endif  // VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_
