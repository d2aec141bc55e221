// What the configuration migration's tests read back on the device: an
// account as glibc and as the SDK see it, each as one line of text ("" when
// the look-up finds nothing), and the records of the event log.
#ifndef VALT_UPDATER_CONFIG_PROBE_H_
#define VALT_UPDATER_CONFIG_PROBE_H_

#include <grp.h>
#include <pwd.h>
#include <valt/group.h>
#include <valt/user.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.h"
#include "sdk/log/log_test_util.h"

namespace config_probe {

// "name uid gid gecos home shell"
inline std::string SystemUser(const char* name) {
  const struct passwd* pw = getpwnam(name);
  if (pw == nullptr) return "";
  return std::string(pw->pw_name) + " " + std::to_string(pw->pw_uid) + " " +
         std::to_string(pw->pw_gid) + " " + pw->pw_gecos + " " + pw->pw_dir + " " + pw->pw_shell;
}

// "name uid gid gecos"
inline std::string SdkUser(const char* name) {
  VALTUSER* raw = nullptr;
  const int result = VALTUserGet(name, &raw);
  const valt::Handle<VALTUserFree> user(raw);
  if (result != 0) return "";
  return std::string(user->szName) + " " + std::to_string(user->uid) + " " +
         std::to_string(user->gid) + " " + user->szGecos;
}

// "name gid member..."
inline std::string SystemGroup(const char* name) {
  const struct group* gr = getgrnam(name);
  if (gr == nullptr) return "";
  std::string text = std::string(gr->gr_name) + " " + std::to_string(gr->gr_gid);
  for (char** member = gr->gr_mem; *member != nullptr; ++member) text.append(" ").append(*member);
  return text;
}

// "name gid member..." ("nobody" is never a member for the SDK)
inline std::string SdkGroup(const char* name) {
  VALTGROUP* raw = nullptr;
  const int result = VALTGroupGet(name, &raw);
  const valt::Handle<VALTGroupFree> group(raw);
  if (result != 0) return "";
  std::string text = std::string(group->szName) + " " + std::to_string(group->gid);
  for (char** member = group->ppszMember; *member != nullptr; ++member) {
    text.append(" ").append(*member);
  }
  return text;
}

// The records of a ring-buffer event log file, oldest first, each as
// "0x<code> level <level> [text1][text2][text3][text4]"; one line saying why
// when the file is no sound log.
inline std::vector<std::string> EventLines(std::string_view log) {
  std::string why;
  const auto records = valt::log::test::ParseLog(log, &why);
  if (!records) return {"not a sound log: " + why};
  std::vector<std::string> lines;
  for (const auto& r : *records) {
    char code[16];
    snprintf(code, sizeof code, "0x%08X", r.code);
    lines.push_back(std::string(code) + " level " + std::to_string(r.level) + " [" + r.texts[0] +
                    "][" + r.texts[1] + "][" + r.texts[2] + "][" + r.texts[3] + "]");
  }
  return lines;
}

}  // namespace config_probe

#endif  // VALT_UPDATER_CONFIG_PROBE_H_
