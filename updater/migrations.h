// The pieces of the one-time migrations that take their inputs as arguments,
// so that tests can call them on texts and files of their own. The migrations
// themselves (one_time_migrations.h) work on the device's fixed paths.
#ifndef VALT_UPDATER_MIGRATIONS_H_
#define VALT_UPDATER_MIGRATIONS_H_

#include <sys/types.h>
#include <valt/mtd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rsync daemon's files.
inline constexpr char kRsyncdConfPath[] = "/etc/rsyncd.conf";
inline constexpr char kRsyncdSecretsPath[] = "/etc/rsyncd.secrets";
inline constexpr char kRsyncdSecretsTmpPath[] = "/etc/rsyncd.secrets.tmp";
// The group that may read the secrets file besides root (smmsp's gid).
inline constexpr gid_t kRsyncdSecretsGid = 25;

// Gives the secrets file mode 0640, owner 0 and group 25; false when either
// change failed.
bool SetRsyncdSecretsModes(const char* szPath);

// The boot loader's FIS directory of the M2G+ junior board at build 284, as
// the recovery writes it: six entries, memory base equal to flash base, every
// other byte 0.
inline constexpr size_t kRecoveredFisEntries = 6;
using RecoveredFisImage = std::array<unsigned char, kRecoveredFisEntries * VALT_FIS_ENTRY_SIZE>;
RecoveredFisImage RecoveredFisDirectoryImage();

// The new ftphighport when the passive range of the two configured texts is
// wider than 1024 ports: low + 1023. Nothing when it is not, or when either
// text is no decimal port number (missing, empty, signed, above 65535, or
// with anything else in it): a range that cannot be read is left as the user set it.
std::optional<long> NarrowedFtpHighPort(std::string_view low, std::string_view high);

// The smmsp line of "/etc/group" with the administrator as a member, or
// nothing when the line names "admin" already (anywhere in it) or has no
// member field. A member list whose last member is "nobody" gets "admin"
// inserted before it; any other list gets ",admin" appended. No member is
// ever dropped.
std::optional<std::string> SmmspLineWithAdmin(std::string_view line);

// What becomes of one line of "/etc/rsyncd.secrets".
struct SecretsLine {
  enum class Kind {
    kDropped,     // no '|' after trimming (an empty line among them)
    kTrimFailed,  // the line could not be trimmed: dropped
    kKept,        // the secret is Base64 already: the trimmed line as it is
    kEncoded,     // the secret replaced by its Base64 text
    kTooLong,     // the secret does not fit the encoder: the trimmed line as it is
    kNoMemory,    // no room to decode the secret: the migration stops
  };
  Kind kind = Kind::kDropped;
  std::string text;  // the line to write, with its LF (kKept, kEncoded, kTooLong)
  std::string name;  // the account name (the text before the first ':'), for messages
};

// The decode buffer that one rewrite shares among its lines.
class SecretDecodeBuffer {
 public:
  SecretDecodeBuffer() = default;
  ~SecretDecodeBuffer();
  SecretDecodeBuffer(const SecretDecodeBuffer&) = delete;
  SecretDecodeBuffer& operator=(const SecretDecodeBuffer&) = delete;
  // Room for cb bytes; false (and nothing held any more) when it cannot grow.
  bool Reserve(size_t cb);
  unsigned char* data() { return data_; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Trims the line (blanks, tabs, CR, LF, one pair of double quotes) and
// decides what the new file holds for it.
SecretsLine MigrateSecretsLine(std::string line, SecretDecodeBuffer* pBuffer);

// Rewrites the secrets file at szPath through szTmpPath: every secret in
// Base64, lines without a secret dropped. The temporary file is made afresh
// with mode 0600 and written, flushed and synced in full before it is renamed
// over szPath, which then gets mode 0640, owner 0 and group 25. Any failure
// before the rename (a file that cannot be opened or read, a write, flush,
// sync or close that fails, no memory) removes the temporary file and leaves
// szPath as it was. No secret reaches the system log. True when szPath was
// replaced.
bool RewriteRsyncdSecrets(const char* szPath, const char* szTmpPath);

// One command of the media database step.
struct MediaDatabaseCommand {
  std::string text;        // exactly as the device runs it
  bool first_video_table;  // the step announces the video tables before it
};

// The media database step's commands for the flags, in the order they run;
// the volume, their only variable part, quoted when a character needs it.
std::vector<MediaDatabaseCommand> MediaDatabaseCommands(int photo_update, bool drop_mediaserver,
                                                        bool dump_databases,
                                                        std::string_view volume);

#endif  // VALT_UPDATER_MIGRATIONS_H_
