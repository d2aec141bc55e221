#include "base/open_regular.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace valt {

UniqueFile RegularFile::TakeStream(const char* mode) {
  if (!fd) return UniqueFile();
  UniqueFile stream(::fdopen(fd.get(), mode));
  if (stream) fd.release();
  return stream;
}

namespace {

// The rule the opened regular file breaks: kNotRegular for a second name,
// kUntrusted for its owner or mode; kNone when it keeps them all.
RegularFile::Failure BrokenRule(const struct stat& st, const TrustRules& rules) {
  if (rules.single_name && st.st_nlink > 1) return RegularFile::Failure::kNotRegular;
  if (rules.owner && st.st_uid != *rules.owner) return RegularFile::Failure::kUntrusted;
  if (rules.not_writable_by_others && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return RegularFile::Failure::kUntrusted;
  }
  return RegularFile::Failure::kNone;
}

}  // namespace

RegularFile OpenTrusted(const char* path, int flags, const TrustRules& rules, mode_t create_mode) {
  if (!rules.follow_link) flags |= O_NOFOLLOW;
  RegularFile result;
  result.fd.reset(RetryOnEintr(
      [&] { return ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, create_mode); }));
  if (!result.fd) {
    const int open_errno = errno;
    // A socket (ENXIO), a directory opened for writing (EISDIR) or a link
    // under O_NOFOLLOW (ELOOP) refuses the open itself: it is still no regular
    // file rather than a missing one.
    struct stat st = {};
    const int found = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &st) : ::stat(path, &st);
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
  const int status = S_ISREG(result.st.st_mode) ? ::fcntl(result.fd.get(), F_GETFL) : -1;
  if (status < 0 || ::fcntl(result.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    result.fd.reset();
    result.failure = RegularFile::Failure::kNotRegular;
    return result;
  }
  result.failure = BrokenRule(result.st, rules);
  if (result.failure != RegularFile::Failure::kNone) result.fd.reset();
  return result;
}

}  // namespace valt
