// The live configuration "/etc/valtinfo.conf" and its locked writer, shared
// by every unit that changes a key of it under the configuration lock.
#ifndef VALT_SDK_CONF_VALTINFO_H_
#define VALT_SDK_CONF_VALTINFO_H_

namespace valt::conf {

inline constexpr char kValtinfoPath[] = "/etc/valtinfo.conf";
inline constexpr char kValtinfoDefaultsPath[] = "/etc.defaults/valtinfo.conf";
// The live configuration is always written as key="value".
inline constexpr char kValtinfoFormat[] = "%s=\"%s\"\n";

// What happened to each step of a locked set; the failed step's code is in
// the error state.
struct LockedSet {
  bool locked = false;
  bool set = false;
  bool unlocked = false;
  bool ok() const { return locked && set && unlocked; }
};

// Takes the configuration lock (exclusive, waiting up to 5 seconds), sets the
// key in "/etc/valtinfo.conf" and releases the lock again whenever it was
// taken. The file is untouched when the lock could not be had.
LockedSet SetValtinfoKeyLocked(const char* key, const char* value);

}  // namespace valt::conf

#endif  // VALT_SDK_CONF_VALTINFO_H_
