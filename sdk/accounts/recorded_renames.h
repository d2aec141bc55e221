// The renames of a batch cut short after its account files held them but
// before its groups and shares did: the next batch carries them on (its
// record), and a cache built from the group file or smb.conf in between reads
// a recorded old name as its new name instead of dropping it as no user's.
#ifndef VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_
#define VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_

#include <valt/user.h>

#include <map>
#include <string>

namespace valt::accounts {

class RecordedRenames {
 public:
  // Reads the record: the renames whose new name is one of users and whose
  // old name is not (or is the new one in another case). None without users
  // or a record; the error state is left as it was.
  explicit RecordedRenames(VALTUSERDB* users);

  bool empty() const { return renames_.empty(); }

  // Upper-cased old name: new name.
  const std::map<std::string, std::string>& renames() const { return renames_; }

  // The name a build reads name as: its recorded new name, else name.
  const char* NameFor(const char* name) const;

 private:
  std::map<std::string, std::string> renames_;
};

}  // namespace valt::accounts

#endif  // VALT_SDK_ACCOUNTS_RECORDED_RENAMES_H_
