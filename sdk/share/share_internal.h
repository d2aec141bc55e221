// What the share unit's files share: unit names, paths, keys, the packed
// record's layout, the smb.conf section reader and the user lists' spelling.
#ifndef VALT_SDK_SHARE_SHARE_INTERNAL_H_
#define VALT_SDK_SHARE_SHARE_INTERNAL_H_

#include <valt/group.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/bdb_text.h"
#include "share_store.h"

namespace valt::share {

inline constexpr char kUnitOpen[] = "share_db_open";
inline constexpr char kUnitClose[] = "share_db_close";
inline constexpr char kUnitCursorGet[] = "share_db_cursor_get";
inline constexpr char kUnitSet[] = "share_db_set";
inline constexpr char kUnitUnpack[] = "share_db_unpack";
inline constexpr char kUnitPack[] = "share_db_pack";
inline constexpr char kUnitDelete[] = "share_db_delete";
inline constexpr char kUnitCheckExists[] = "share_db_check_exists";
inline constexpr char kUnitCheck[] = "share_db_check_and_rebuild";
inline constexpr char kUnitBuild[] = "share_db_build";
inline constexpr char kUnitAlloc[] = "share_alloc";
inline constexpr char kUnitAllocFromConf[] = "share_alloc_from_conf";
inline constexpr char kUnitFTypeGet[] = "share_fType_get_from_conf";
inline constexpr char kUnitSectionType[] = "share_section_type_get";
inline constexpr char kUnitParseName[] = "share_parse_section_name";
inline constexpr char kUnitDump[] = "share_db_dump";
inline constexpr char kUnitFTypeSet[] = "share_fType_set_to_conf";
inline constexpr char kUnitRemoveSame[] = "share_remove_same_users";

// The cache, the file it is built from, and the dump's temporary file.
inline constexpr char kLivePath[] = "/tmp/.db.valtshare";
inline constexpr char kTmpPath[] = "/tmp/.db.valtshare.tmp";
inline constexpr char kSmbConfPath[] = "/usr/valt/etc/smb.conf";
inline constexpr char kSmbConfTmpPath[] = "/usr/valt/etc/smb.conf.tmp";
inline constexpr char kSmbConfDir[] = "/usr/valt/etc";

// Builds and rebuilds of the cache take this lock, one at a time.
inline constexpr char kBuildLockPath[] = VALT_LOCK_DIR "lock_sharedb_build";
// The cache is one file: the set of a path and no suffix.
inline constexpr const char* kCacheSuffixes[] = {""};

// A share name is upper-cased into this many bytes: a key holds at most 491
// bytes of text.
inline constexpr int kKeySize = 492;
// A section header's name is read into this many bytes.
inline constexpr int kSectionNameSize = 495;

// The packed record: a 0 word, then a header of ten 32-bit little-endian
// fields (six text offsets counted from the header's first byte, fType,
// fBrowseable, the packed length, the record size), then the texts. The
// layout is the same whatever the host's word size.
inline constexpr int kPackedWord = 4;
inline constexpr int kPackedHeader = 40;
inline constexpr int kPackedMin = kPackedWord + kPackedHeader;
inline constexpr int kPackedLengthAt = 36;
inline constexpr int kRecordSizeAt = 40;

// A 32-bit little-endian word of a packed record.
inline int32_t GetWord(const void* at) {
  const auto* b = static_cast<const unsigned char*>(at);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}
inline void PutWord(void* at, int32_t value) {
  auto* b = static_cast<unsigned char*>(at);
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

// The share's key: its upper-cased name without the NUL, or nothing when it
// cannot be upper-cased into kKeySize bytes (the code, if any, recorded).
inline std::optional<std::string> KeyOf(const char* name) { return UpperKey(name, kKeySize); }

// Opens the database file path into *db (its old handle, if any, closed once
// the new one is open). A missing file is created and built from smb.conf
// under the build lock; a build that fails removes it again, so that a
// partial cache is never used. 1 built, 0 opened as it was, -1.
int OpenShareDb(PVALTSHAREDB* db, const char* path, const ListResolution& lists);

// Makes the cache stale on the disk (its sync time 0, synced) before a change
// writes its first record, so that a change cut short before its dump is
// never taken as current: called by every writer of a live cache. 0, or -1
// (logged, code recorded): the change must not go on.
int MarkShareDbChanging(VALTSHAREDB* db, const char* unit);

// Unpacks the cb bytes of a packed record into *share (null, or a block of
// this module to reuse, grown when needed). Nothing the bytes say is taken
// on trust: a length, an offset or a text that does not lie within the cb
// bytes is refused with ERR_BAD_FORMAT. 0, or -1 (recorded under the unpack's
// unit).
int UnpackShare(const void* packed, int cb, PVALTSHARE* share);

// ShareAllocFromConf with the caller's open databases.
PVALTSHARE AllocFromConf(const char* name, const VLIBSZHASH* hash, VALTGROUPDB* group_db,
                         VALTUSERDB* user_db, const ListResolution& lists);

// The names of a user list as smb.conf writes it: cut at ',', where a
// double-quoted stretch is part of its item and its quotes are dropped
// ("a,\"b c\"" gives "a" and "b c"). Empty items are kept.
std::vector<std::string> SplitConfList(std::string_view list);

// A comma list of names as the dump writes it: an item that holds a blank is
// put in double quotes, since Samba also cuts items at blanks.
std::string QuoteConfList(std::string_view list);

// What ends a section of smb.conf for the reader: its store.
enum class Stored {
  kStored,   // the section is in the cache
  kLeftOut,  // the section cannot be held (logged); the reading goes on
  kAbort,    // the cache cannot be completed (logged): the reading stops
};

// Where the reader hands each section it read.
class SectionSink {
 public:
  virtual ~SectionSink() = default;
  // A share section's key/value pairs are in hash (type VALT_SECTION_SHARE),
  // a reserved section's name and trimmed lines in list.
  virtual Stored Store(const char* name, int type, const VLIBSZLIST* list,
                       const VLIBSZHASH* hash) = 0;
};

// Reads smb.conf section by section to its end and hands each to the sink.
// Lines before the first header are passed over, and so are empty and
// comment lines ('#' or ';' first) of a share section. A share section with
// a line that is no "key = value" pair is left out. Logs under the build's
// unit what it leaves out; a share left out is also named at LOG_WARNING.
// 0 when read to the end, -1 when the reading stopped early, the memory ran
// out or the sink aborted.
int ReadSections(FILE* conf, SectionSink* sink);

}  // namespace valt::share

#endif  // VALT_SDK_SHARE_SHARE_INTERNAL_H_
