// The rsync secrets with their secret part in Base64, as the new firmware
// reads them. The file is replaced whole, never edited in place: the daemon
// sees the old or the new file, and a failure leaves the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <valt/base64.h>
#include <valt/error.h>
#include <valt/proc.h>
#include <valt/string.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fd.h"
#include "base/open_regular.h"
#include "base/replace.h"
#include "migrations.h"
#include "updater.h"

namespace {

constexpr char kFn[] = "CheckAndUpdateRsyncdSecrets";
constexpr char kUnit[] = "updater";

// The account name of a secrets line: the text before its first ':'. Only
// the name of a line is ever logged, never its hash or secret.
std::string AccountName(std::string_view line) {
  return std::string(line.substr(0, line.find(':')));
}

// The error of a failed OpenRegular, for the message.
int OpenError(const valt::RegularFile& file) {
  switch (file.failure) {
    case valt::RegularFile::Failure::kOpen:
      return file.open_errno;
    case valt::RegularFile::Failure::kNotRegular:
      return EINVAL;
    default:
      return errno != 0 ? errno : EIO;
  }
}

// Logs a file that could not be opened, with its errno as %m shows it.
void LogOpenFailure(int line, const char* szPath, int error) {
  errno = error;
  UPDTSysLog("%s (%s):%d fail to open [%s]! errno=%d/%m", kUnit, kFn, line, szPath, error);
}

// Logs a read or write that failed, with its errno as %m shows it.
void LogIoFailure(int line, const char* szWhat, const char* szPath, int error) {
  errno = error;
  UPDTSysLog("%s (%s):%d fail to %s [%s]! errno=%d/%m", kUnit, kFn, line, szWhat, szPath, error);
}

}  // namespace

SecretDecodeBuffer::~SecretDecodeBuffer() { free(data_); }

bool SecretDecodeBuffer::Reserve(size_t cb) {
  if (cb <= size_) return true;
  data_ = static_cast<unsigned char*>(VLIBMemRealloc(data_, cb));
  size_ = data_ != nullptr ? cb : 0;
  return data_ != nullptr;
}

SecretsLine MigrateSecretsLine(std::string line, SecretDecodeBuffer* pBuffer) {
  SecretsLine result;
  if (VLIBStrTrimSpace(line.data(), nullptr) < 0) {
    result.kind = SecretsLine::Kind::kTrimFailed;
    result.name = AccountName(line);
    return result;
  }
  line.resize(strlen(line.c_str()));
  result.name = AccountName(line);
  const size_t bar = line.find('|');
  if (bar == std::string::npos) return result;
  const std::string_view secret = std::string_view(line).substr(bar + 1);
  // Room for a terminator too, so that an empty secret needs a block as well.
  if (!pBuffer->Reserve(secret.size() + 1)) {
    result.kind = SecretsLine::Kind::kNoMemory;
    return result;
  }
  unsigned int decoded = static_cast<unsigned int>(secret.size());
  if (Base64DecodeOneLine(secret.data(), static_cast<unsigned int>(secret.size()), pBuffer->data(),
                          &decoded) == 1) {
    result.kind = SecretsLine::Kind::kKept;
    result.text = line + "\n";
    return result;
  }
  // The secret's terminator goes in as a data byte when the length is not a
  // multiple of three, as the device has always encoded it.
  const char* encoded = SzBase64EncodeOneLine(secret.data(), static_cast<int>(secret.size()) + 1);
  if (encoded == nullptr) {
    // Dropping the line would lose the account: it stays as it was.
    result.kind = SecretsLine::Kind::kTooLong;
    result.text = line + "\n";
    return result;
  }
  result.kind = SecretsLine::Kind::kEncoded;
  result.text = line.substr(0, bar + 1) + encoded + "\n";
  return result;
}

bool SetRsyncdSecretsModes(const char* szPath) {
  const bool mode_set = chmod(szPath, 0640) == 0;
  const bool owner_set = chown(szPath, 0, kRsyncdSecretsGid) == 0;
  return mode_set && owner_set;
}

bool RewriteRsyncdSecrets(const char* szPath, const char* szTmpPath) {
  valt::RegularFile source = valt::OpenRegular(szPath, O_RDONLY);
  if (!source.fd) {
    LogOpenFailure(__LINE__, szPath, OpenError(source));
    return false;
  }
  const valt::UniqueFile in = source.TakeStream("r");
  if (!in) {
    LogOpenFailure(__LINE__, szPath, errno);
    return false;
  }
  // The temporary file is made afresh (a leftover of an earlier run removed
  // first, a link never followed) and is readable by root alone while it
  // holds the secrets.
  valt::ReplaceOptions options;
  options.temp_path = szTmpPath;
  options.leftover = valt::Leftover::kRemoveAny;
  options.mode = 0600;
  valt::FileReplacement out;
  if (const valt::ReplaceResult made = out.Begin(szPath, options); !made.ok()) {
    LogOpenFailure(__LINE__, szTmpPath, made.error);
    return false;
  }

  SecretDecodeBuffer buffer;
  std::unique_ptr<char, valt::FreeDeleter> raw;
  size_t raw_size = 0;
  for (;;) {
    char* block = raw.release();
    errno = 0;
    const ssize_t length = getline(&block, &raw_size, in.get());
    raw.reset(block);
    if (length < 0) break;
    const SecretsLine migrated =
        MigrateSecretsLine(std::string(raw.get(), static_cast<size_t>(length)), &buffer);
    switch (migrated.kind) {
      case SecretsLine::Kind::kDropped:
        continue;
      case SecretsLine::Kind::kTrimFailed:
        UPDTSysLog("%s (%s):%d VLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", kUnit, kFn,
                   __LINE__, migrated.name.c_str(), VLIBErrorGet());
        continue;
      case SecretsLine::Kind::kNoMemory:
        UPDTSysLog("%s (%s):%d no memory to decode the secret of [%s]", kUnit, kFn, __LINE__,
                   migrated.name.c_str());
        return false;
      case SecretsLine::Kind::kTooLong:
        UPDTSysLog("%s (%s):%d SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [%s]", kUnit,
                   kFn, __LINE__, migrated.name.c_str());
        break;
      case SecretsLine::Kind::kKept:
        UPDTSysLogAt(LOG_DEBUG, "%s (%s):%d the secret of [%s] is Base64", kUnit, kFn, __LINE__,
                     migrated.name.c_str());
        break;
      case SecretsLine::Kind::kEncoded:
        UPDTSysLogAt(LOG_DEBUG, "%s (%s):%d the secret of [%s] encoded", kUnit, kFn, __LINE__,
                     migrated.name.c_str());
        break;
    }
    if (!out.Write(migrated.text)) {
      LogIoFailure(__LINE__, "write", szTmpPath, errno);
      return false;
    }
  }
  // A file that could not be read to its end is never taken for a shorter one.
  if (ferror(in.get()) != 0) {
    LogIoFailure(__LINE__, "read", szPath, errno != 0 ? errno : EIO);
    return false;
  }
  const valt::ReplaceResult committed = out.Commit();
  switch (committed.failure) {
    case valt::ReplaceResult::Failure::kNone:
    case valt::ReplaceResult::Failure::kSyncDirectory:
      break;
    case valt::ReplaceResult::Failure::kRename:
      // The new content stays beside the old file.
      errno = committed.error;
      UPDTSysLogAt(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%m", kUnit, kFn,
                   __LINE__, szTmpPath, committed.error);
      return false;
    default:
      LogIoFailure(__LINE__, "write", szTmpPath, committed.error);
      return false;
  }
  SetRsyncdSecretsModes(szPath);
  if (!committed.ok()) {
    // The new file is in place, but its directory entry may not last a crash.
    LogIoFailure(__LINE__, "sync the folder of", szPath, committed.error);
    return false;
  }
  return true;
}

void CheckAndUpdateRsyncdSecrets(void) {
  RewriteRsyncdSecrets(kRsyncdSecretsPath, kRsyncdSecretsTmpPath);
}
