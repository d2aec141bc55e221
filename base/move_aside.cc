#include "base/move_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/open_regular.h"

namespace valt {

namespace {

// Bounds of a tree's removal: a tree its owner keeps growing through a
// descriptor it still holds is left where it was moved, never chased.
constexpr int kMaxDepth = 64;
constexpr int kMaxPasses = 4;

// The entries of the open folder dir, without "." and "..".
std::vector<std::string> EntriesOf(int dir) {
  std::vector<std::string> names;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* stream = fdopendir(copy);
  if (stream == nullptr) {
    close(copy);
    return names;
  }
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  return names;
}

// Removes the folder name of parent and all it holds, opening each folder
// without following a link and removing every entry by its name in the
// folder that holds it. True when the folder is gone.
bool RemoveTreeAt(int parent, const char* name, int depth) {
  if (depth > kMaxDepth) return false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    const UniqueFd dir(RetryOnEintr(
        [&] { return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!dir) return false;
    for (const std::string& entry : EntriesOf(dir.get())) {
      if (unlinkat(dir.get(), entry.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno == EISDIR || errno == EPERM) RemoveTreeAt(dir.get(), entry.c_str(), depth + 1);
    }
  }
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Moves the directory at path into a fresh folder beside it and removes it
// there.
int MoveDirectoryAside(const std::string& path, MovedAside* moved) {
  const size_t slash = path.rfind('/');
  std::string aside = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  aside += ".moved-aside.XXXXXX";
  if (mkdtemp(aside.data()) == nullptr) return errno;
  const UniqueFd folder(RetryOnEintr(
      [&] { return open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!folder) {
    const int error = errno;
    rmdir(aside.c_str());
    return error;
  }
  if (renameat(AT_FDCWD, path.c_str(), folder.get(), "moved") != 0) {
    const int error = errno;
    rmdir(aside.c_str());
    return error;
  }
  if (RemoveTreeAt(folder.get(), "moved", 0) && rmdir(aside.c_str()) == 0) return 0;
  moved->left_in = aside;
  return 0;
}

}  // namespace

MovedAside MoveAside(const std::string& path) {
  MovedAside moved;
  // What stands there may change between the look and the removal: each
  // way is tried again on what is found then.
  for (int attempt = 0; attempt < kMaxPasses; ++attempt) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) {
      moved.error = errno == ENOENT ? 0 : errno;
      return moved;
    }
    if (!moved.found) {
      moved.found = true;
      moved.was = st;
    }
    const int error = S_ISDIR(st.st_mode) ? MoveDirectoryAside(path, &moved)
                                          : (unlink(path.c_str()) == 0 ? 0 : errno);
    if (error == 0 || error == ENOENT) {
      moved.error = 0;
      return moved;
    }
    moved.error = error;
    // Anything but a change of what stands there ends the tries.
    if (error != EISDIR && error != ENOTDIR && error != ENOTEMPTY && error != EEXIST) return moved;
  }
  return moved;
}

namespace {

// How often a place tries again when what stands at the name changes under it.
constexpr int kPlaceTries = 8;

// Whether what stands at to (status st) is the caller's own regular file.
bool OwnFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && BrokenRule(st, OwnFileRules()) == RegularFile::Failure::kNone;
}

// Exchanges from with what stands at to and moves that out of the way from
// from's name: 0, or the exchange's errno.
int ExchangeOut(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return errno;
  MoveAside(from);
  return 0;
}

}  // namespace

int PlaceFile(const char* from, const char* to, OwnFileAtName own) {
  int error = 0;
  for (int attempt = 0; attempt < kPlaceTries; ++attempt) {
    const bool keep = own == OwnFileAtName::kKeep;
    if (keep ? renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0
             : rename(from, to) == 0) {
      return 0;
    }
    error = errno;
    const bool in_the_way = error == EEXIST || error == EISDIR || error == ENOTEMPTY;
    const bool no_flags = keep && (error == EINVAL || error == ENOSYS);
    if (!in_the_way && !no_flags) break;
    // Elsewhere only the caller or root can have put anything at the name:
    // nothing there is moved. The folder is looked at only once a rename met
    // something in its way, not at every replacement.
    if (!InFolderOthersWrite(to)) break;
    struct stat st = {};
    if (lstat(to, &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: tried again
      error = errno;
      break;
    }
    if (keep && OwnFile(st)) {
      error = EEXIST;
      break;
    }
    if (S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
      error = EISDIR;
      break;
    }
    if (no_flags) {
      // No exchange either: what is in the way goes by its name first.
      const MovedAside moved = MoveAside(to);
      if (moved.error != 0) {
        error = moved.error;
        break;
      }
      if (rename(from, to) == 0) return 0;
      error = errno;
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !keep) continue;  // a directory no longer: tried again
    error = ExchangeOut(from, to);
    if (error == 0) return 0;
    if (error == EINVAL || error == ENOSYS) {
      const MovedAside moved = MoveAside(to);
      if (moved.error != 0) {
        error = moved.error;
        break;
      }
      continue;
    }
    if (error != ENOENT) break;
  }
  errno = error;
  return -1;
}

namespace {

// How many fresh names a creation beside a name tries.
constexpr int kFreshNameTries = 16;

// Six letters and digits no one can guess.
std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

UniqueFd CreateBeside(const char* path, int flags, mode_t mode, std::string* made) {
  for (int tries = 0; tries < kFreshNameTries; ++tries) {
    const std::string suffix = RandomSuffix();
    if (suffix.empty()) return UniqueFd();
    *made = std::string(path).append(".").append(suffix);
    UniqueFd fd(RetryOnEintr([&] {
      return open(made->c_str(), (flags & O_ACCMODE) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
    }));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

}  // namespace valt
