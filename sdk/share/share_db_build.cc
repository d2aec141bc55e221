// Building the share database from smb.conf: one record per share section,
// one string list per reserved section, then the file's time.
#include <sys/stat.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>
#include <valt/string.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "db/cache_files.h"
#include "file/line_reader.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"
#include "share/share_store.h"

namespace valt::share {
namespace {

constexpr int kListSize = 512;
constexpr int kHashSize = 1024;
constexpr int kNoSection = -1;

bool IsListKey(std::string_view key) {
  return key == "invalid users" || key == "write list" || key == "read list";
}

// The text behind a line's first '=', without the blanks around it.
std::string RawValue(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::string_view value = line.substr(line.find('=') + 1);
  const size_t first = value.find_first_not_of(kBlanks);
  if (first == value.npos) return {};
  value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
  return std::string(value);
}

// The reader's state: the pending section and what it has gathered so far.
class Reader {
 public:
  explicit Reader(SectionSink* sink) : sink_(sink) {}

  int Read(FILE* conf) {
    list_.reset(PslVLIBSzListAlloc(kListSize));
    hash_.reset(PslVLIBSzHashAlloc(kHashSize));
    if (!list_ || !hash_) return Fail(ERR_OUT_OF_MEMORY, kUnitBuild, __LINE__);
    LineReader reader(conf);
    while (reader.Next()) {
      // A line ends at its first NUL, as the C functions below see it.
      std::string line(reader.text());
      if (FileIsSectionLine(line.c_str(), static_cast<int>(line.size())) == 1) {
        if (!Finish()) return -1;
        if (!Begin(line)) return -1;
      } else if (type_ != kNoSection && !Add(&line)) {
        return -1;
      }
    }
    // A section cut short by a read error is not stored, and the build fails.
    if (reader.failed()) {
      SysLog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", kUnitBuild, __LINE__,
             errno);
      return Fail(ERR_READ_FAILED, kUnitBuild, __LINE__);
    }
    return Finish() ? 0 : -1;
  }

 private:
  // Stores the pending section; false when the sink aborted.
  bool Finish() {
    if (type_ == kNoSection) return true;
    const Stored stored = sink_->Store(name_.c_str(), type_, list_.get(), hash_.get());
    if (stored != Stored::kStored) {
      SysLog(LOG_ERR, "%s:%d ShareDBSetOne() failed! valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      if (type_ == VALT_SECTION_SHARE) WarnLeftOut();
    }
    Drop();
    return stored != Stored::kAbort;
  }

  // Starts the section of a header line; false when the memory ran out.
  bool Begin(const std::string& line) {
    char name[kSectionNameSize];
    if (VALTShareParseSectionName(line.c_str(), name, sizeof name) != 0) {
      SysLog(LOG_ERR, "%s:%d Failed to parse section name[%s], valterr=0x%04X", kUnitBuild,
             __LINE__, line.c_str(), VLIBErrorGet());
      return true;
    }
    const int type = ShareSectionTypeGet(name);
    if (type == VALT_SECTION_RESERVED && !Push(name)) {
      SysLog(LOG_ERR, "%s:%d VLIBSzListPush [%s] failed!! valterr=0x%04X", kUnitBuild, __LINE__,
             line.c_str(), VLIBErrorGet());
      return VLIBErrorGet() != ERR_OUT_OF_MEMORY;
    }
    name_ = name;
    type_ = type;
    return true;
  }

  // Adds a line to the pending section; false when the memory ran out. A
  // line a share section cannot hold drops the whole section.
  bool Add(std::string* line) {
    line->resize(static_cast<size_t>(VLIBStrTrimSpace(line->data(), nullptr)));
    bool added = true;
    if (type_ == VALT_SECTION_RESERVED) {
      added = Push(line->c_str());
    } else if (!line->empty() && line->front() != '#' && line->front() != ';') {
      added = SetPair(*line);
    }
    if (added) return true;
    SysLog(LOG_ERR, "%s:%d Failed to set section data. section[%s], valterr=0x%04X", kUnitBuild,
           __LINE__, name_.c_str(), VLIBErrorGet());
    if (type_ == VALT_SECTION_SHARE) WarnLeftOut();
    Drop();
    return VLIBErrorGet() != ERR_OUT_OF_MEMORY;
  }

  bool Push(const char* text) { return VLIBSzListPush(Lend(list_), text) >= 0; }

  // A "key = value" line into the hash; a later equal key replaces the value.
  bool SetPair(const std::string& line) {
    UniqueList pair(PslVLIBSzListAlloc(kListSize));
    if (!pair) return false;
    if (VLIBStrSepPair(line.c_str(), Lend(pair)) != 0) return false;
    if (pair->nItem != 2) return false;
    // A user list keeps its quotes: they hold the names with blanks, and a
    // list that begins and ends with such a name is no quoted value.
    const std::string list = IsListKey(pair->pszItem[0]) ? RawValue(line) : std::string();
    const char* value = IsListKey(pair->pszItem[0]) ? list.c_str() : pair->pszItem[1];
    return HashSetValue(Lend(hash_), pair->pszItem[0], value) >= 0;
  }

  void WarnLeftOut() {
    SysLog(LOG_WARNING, "%s:%d share [%s] is left out of the cache. valterr=0x%04X", kUnitBuild,
           __LINE__, name_.c_str(), VLIBErrorGet());
  }

  // No section is pending any more.
  void Drop() {
    VLIBSzListRemoveAll(list_.get());
    HashClear(hash_.get());
    type_ = kNoSection;
    name_.clear();
  }

  SectionSink* sink_;
  UniqueList list_;
  UniqueHash hash_;
  int type_ = kNoSection;
  std::string name_;
};

// The build's sink: every section into the database. The user and group
// databases that normalize the shares' lists are opened once, at the first
// share section.
class DbSink : public SectionSink {
 public:
  DbSink(VALTSHAREDB* db, const ListResolution& lists)
      : db_(db),
        lists_(lists),
        group_db_(nullptr, lists.close_groups),
        user_db_(nullptr, lists.close_users) {}

  Stored Store(const char* name, int type, const VLIBSZLIST* list,
               const VLIBSZHASH* hash) override {
    if (type == VALT_SECTION_SHARE) return StoreShare(name, hash);
    if (type == VALT_SECTION_RESERVED) {
      if (list->nItem == 0) return Stored::kLeftOut;
      if (VALTListDBSet(db_->pDb, name, list) != 0) {
        SysLog(LOG_ERR, "%s:%d VALTListDBSet [%s] failed. valterr=0x%04X", kUnitBuild, __LINE__,
               name, VLIBErrorGet());
        return Stored::kAbort;
      }
      return Stored::kStored;
    }
    Fail(ERR_SECTION_TYPE, kUnitBuild, __LINE__);
    SysLog(LOG_ERR, "%s:%d section type is unexpected! iSecType=%d", kUnitBuild, __LINE__, type);
    return Stored::kLeftOut;
  }

 private:
  // What a share's own content is refused for; anything else (the memory,
  // the databases) would leave a share out that smb.conf holds, and the next
  // dump would delete it there.
  static bool RefusesContent(int code) {
    return code == ERR_BAD_PARAMETER || code == ERR_BAD_SHARE_NAME || code == ERR_SHARE_PATH ||
           code == ERR_SHARE_EXISTS;
  }

  Stored StoreShare(const char* name, const VLIBSZHASH* hash) {
    if (hash->nUsed == 0) return Stored::kLeftOut;
    if (!OpenDatabases()) return Stored::kAbort;
    const UniqueShare share(AllocFromConf(name, hash, group_db_.get(), user_db_.get(), lists_));
    if (!share) {
      SysLog(LOG_ERR, "%s:%d ShareAllocFromConf [%s] failed. valterr=0x%04X", kUnitBuild, __LINE__,
             name, VLIBErrorGet());
      return RefusesContent(VLIBErrorGet()) ? Stored::kLeftOut : Stored::kAbort;
    }
    if (valt::share::StoreShare(db_, nullptr, *share) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTShareDBSet failed. valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      return RefusesContent(VLIBErrorGet()) ? Stored::kLeftOut : Stored::kAbort;
    }
    return Stored::kStored;
  }

  bool OpenDatabases() {
    if (!group_db_) group_db_.reset(lists_.open_groups());
    if (!group_db_) {
      SysLog(LOG_ERR, "%s:%d VALTGroupDBOpen failed. valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
      return false;
    }
    if (!user_db_) user_db_.reset(lists_.open_users());
    if (!user_db_) {
      SysLog(LOG_ERR, "%s:%d VALTUserDBOpen failed. valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
      return false;
    }
    return true;
  }

  VALTSHAREDB* db_;
  const ListResolution& lists_;
  std::unique_ptr<VALTGROUPDB, void (*)(VALTGROUPDB*)> group_db_;
  std::unique_ptr<VALTUSERDB, void (*)(VALTUSERDB*)> user_db_;
};

int Build(FILE* conf, VALTSHAREDB* db, const ListResolution& lists) {
  DbSink sink(db, lists);
  if (ReadSections(conf, &sink) != 0) return -1;
  struct stat st = {};
  if (fstat(fileno(conf), &st) != 0) {
    SysLog(LOG_ERR, "%s:%d fstat() failed!! errno=%d/%m", kUnitBuild, __LINE__, errno);
    return Fail(ERR_STAT_FAILED, kUnitBuild, __LINE__);
  }
  const CacheStamp stamp[] = {{db->pDb, st.st_mtime}};
  return StampCacheFiles(stamp, kUnitBuild);
}

}  // namespace

int ReadSections(FILE* conf, SectionSink* sink) { return Reader(sink).Read(conf); }

int ShareDBBuild(FILE* pConf, PVALTSHAREDB pShareDb, const ListResolution& lists) noexcept {
  return Guarded(kUnitBuild, -1, [&] {
    if (pConf == nullptr || pShareDb == nullptr || pShareDb->pDb == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
    }
    return Build(pConf, pShareDb, lists);
  });
}

}  // namespace valt::share
