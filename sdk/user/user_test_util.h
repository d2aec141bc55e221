// The user tests' scene: a user database filled record by record the way a
// build from the account files fills it.
#ifndef VALT_SDK_USER_USER_TEST_UTIL_H_
#define VALT_SDK_USER_USER_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/user.h>

#include <cstdlib>
#include <string>

#include "tests/support/account_scene.h"
#include "user/user_internal.h"

namespace valt::test {

// A text stored with its NUL, under a text key with its NUL.
inline void PutText(VALTBDB* db, const std::string& key, const std::string& value) {
  ASSERT_EQ(VALTBDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, value.c_str(),
                       static_cast<int>(value.size()) + 1),
            0)
      << key;
}

// The user's lines under its key; an empty line is not stored. The uid
// index gets the uid field of the passwd line.
inline void StoreUser(VALTUSERDB* db, const std::string& passwd, const std::string& shadow = "",
                      const std::string& mail = "", const std::string& smb = "") {
  const std::string name = passwd.substr(0, passwd.find(':'));
  const std::optional<std::string> key = user::KeyOf(name.c_str());
  ASSERT_TRUE(key.has_value()) << name;
  PutText(db->pPWDName, *key, passwd);
  if (name.find('\\') == std::string::npos) {
    const size_t uid_at = passwd.find(':', passwd.find(':') + 1) + 1;
    const std::array<char, 7> uid_key = user::UidKey(std::atoi(passwd.c_str() + uid_at));
    PutText(db->pPWDUID, uid_key.data(), *key);
  }
  if (!shadow.empty()) PutText(db->pPWDShadow, *key, shadow);
  if (!mail.empty()) PutText(db->pPWDMail, *key, mail);
  if (!smb.empty()) PutText(db->pPWDSMB, *key, smb);
}

}  // namespace valt::test

#endif  // VALT_SDK_USER_USER_TEST_UTIL_H_
