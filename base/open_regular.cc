#include "base/open_regular.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/move_aside.h"

namespace valt {

UniqueFile RegularFile::TakeStream(const char* mode) {
  if (!fd) return UniqueFile();
  UniqueFile stream(::fdopen(fd.get(), mode));
  if (stream) fd.release();
  return stream;
}

RegularFile::Failure BrokenRule(const struct stat& st, const TrustRules& rules) {
  if (rules.single_name && st.st_nlink > 1) return RegularFile::Failure::kNotRegular;
  if (rules.owner && st.st_uid != *rules.owner && !(rules.or_root && st.st_uid == 0)) {
    return RegularFile::Failure::kUntrusted;
  }
  if (rules.not_writable_by_others && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return RegularFile::Failure::kUntrusted;
  }
  return RegularFile::Failure::kNone;
}

RegularFile OpenTrusted(const char* path, int flags, const TrustRules& rules, mode_t create_mode) {
  if (!rules.follow_link) flags |= O_NOFOLLOW;
  RegularFile result;
  result.fd.reset(RetryOnEintr(
      [&] { return ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, create_mode); }));
  if (!result.fd) {
    const int open_errno = errno;
    // A socket (ENXIO), a directory opened for writing (EISDIR) or a link
    // under O_NOFOLLOW (ELOOP) refuses the open itself: it is still no regular
    // file rather than a missing one. A missing one (ENOENT, the common case
    // of a marker or record looked for) needs no second look.
    struct stat st = {};
    const int found = open_errno == ENOENT        ? -1
                      : (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &st)
                                                  : ::stat(path, &st);
    if (found != 0 || S_ISREG(st.st_mode)) {
      result.failure = RegularFile::Failure::kOpen;
      result.open_errno = open_errno;
    } else {
      result.failure = RegularFile::Failure::kNotRegular;
    }
    return result;
  }
  if (::fstat(result.fd.get(), &result.st) != 0) {
    result.fd.reset();
    result.failure = RegularFile::Failure::kStat;
    return result;
  }
  // F_SETFL sets only the status flags, and those of a descriptor just opened
  // are the open's own (O_ASYNC aside, which the open ignores): they are set
  // again without O_NONBLOCK, with no F_GETFL to ask for them.
  if (!S_ISREG(result.st.st_mode) ||
      ((flags & O_NONBLOCK) == 0 &&
       ::fcntl(result.fd.get(), F_SETFL, flags & ~(O_NONBLOCK | O_ASYNC)) != 0)) {
    result.fd.reset();
    result.failure = RegularFile::Failure::kNotRegular;
    return result;
  }
  result.failure = BrokenRule(result.st, rules);
  if (result.failure != RegularFile::Failure::kNone) result.fd.reset();
  return result;
}

bool InFolderOthersWrite(const char* path) {
  const std::string_view whole(path);
  const size_t slash = whole.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "."
                             : slash == 0                    ? "/"
                                                             : std::string(whole.substr(0, slash));
  struct stat st = {};
  // A folder that cannot be examined is not known to be safe.
  if (::stat(folder.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

TrustRules OwnFileRules() {
  return TrustRules{.follow_link = false,
                    .single_name = true,
                    .owner = ::geteuid(),
                    .not_writable_by_others = true};
}

namespace {

// A new file of the caller's own at path, in a folder others may write:
// made under a fresh name and put in place whatever another user plants at
// path meanwhile (PlaceFile). When the caller's own file appeared there
// first, that one is opened instead.
RegularFile CreatePlaced(const char* path, int flags, const TrustRules& rules, mode_t mode) {
  std::string made;
  RegularFile file;
  file.fd = CreateBeside(path, flags, mode, &made);
  if (!file.fd) {
    file.failure = RegularFile::Failure::kOpen;
    file.open_errno = errno;
    return file;
  }
  if (PlaceFile(made.c_str(), path, OwnFileAtName::kKeep) != 0) {
    const int error = errno;
    ::unlink(made.c_str());
    if (error == EEXIST) return OpenTrusted(path, flags & ~O_CREAT, rules);
    RegularFile failed;
    failed.failure = RegularFile::Failure::kOpen;
    failed.open_errno = error;
    return failed;
  }
  if ((flags & O_APPEND) != 0 && ::fcntl(file.fd.get(), F_SETFL, O_APPEND) != 0) {
    RegularFile failed;
    failed.failure = RegularFile::Failure::kOpen;
    failed.open_errno = errno;
    return failed;
  }
  if (::fstat(file.fd.get(), &file.st) != 0) {
    RegularFile failed;
    failed.failure = RegularFile::Failure::kStat;
    return failed;
  }
  return file;
}

}  // namespace

RegularFile OpenWithoutPlanted(const char* path, int flags, const TrustRules& elsewhere,
                               mode_t create_mode) {
  if (!InFolderOthersWrite(path)) return OpenTrusted(path, flags, elsewhere, create_mode);
  const TrustRules rules = OwnFileRules();
  // A file made here is never one that others may write, whatever the umask:
  // the rules would refuse it at the next open.
  create_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  RegularFile file = OpenTrusted(path, flags, rules, create_mode);
  if (file.fd || (file.failure == RegularFile::Failure::kOpen && file.open_errno == ENOENT)) {
    return file;
  }
  // Only what was planted goes: a link, a regular file that breaks the
  // rules, and whatever else another user put in the way (a FIFO, a socket, a
  // directory full or not), which would make every later call fail. The
  // caller's own file that could not be opened for another reason stays, and
  // so does its failure; so does the caller's own FIFO or directory, which no
  // one else can have put there.
  struct stat st = {};
  if (::lstat(path, &st) != 0) return file;
  const bool planted =
      S_ISLNK(st.st_mode) ||
      (S_ISREG(st.st_mode) && BrokenRule(st, rules) != RegularFile::Failure::kNone) ||
      (!S_ISREG(st.st_mode) && st.st_uid != ::geteuid());
  if (!planted || MoveAside(path).error != 0) return file;
  if ((flags & O_CREAT) != 0) return CreatePlaced(path, flags, rules, create_mode);
  RegularFile missing;
  missing.failure = RegularFile::Failure::kOpen;
  missing.open_errno = ENOENT;
  return missing;
}

}  // namespace valt
