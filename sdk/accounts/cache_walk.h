// One walk over a cache that changes some of its records: every record is
// read through the cache's cursor and may yield a changed copy; the copies are
// stored only once the walk is over, so that the cursor never runs over
// records being rewritten, and then the cache is dumped to its text files.
#ifndef VALT_SDK_ACCOUNTS_CACHE_WALK_H_
#define VALT_SDK_ACCOUNTS_CACHE_WALK_H_

#include <valt/error.h>

#include <vector>

namespace valt {

// What a failed store does to the stores after it: a group rename stops
// there; a batch of user renames goes on, so that one record that cannot be
// stored never keeps the others back.
enum class OnFailedStore { kStop, kGoOn };

// next(): 1 when it read a record, 0 at the end of the cache, -1 on a failed
// read (logged). visit(&changed): false fails the walk and ends it (logged);
// it may add a changed copy of the record just read. store(copy): 0, or -1
// (logged). dump(stored_any): writes the text files when the caller wants
// them written (stored_any: some copy was stored); 0, or -1 (logged).
// What the walk collected before a failure is stored and dumped all the
// same, so that the text files agree with the cache. 0, or -1 when any step
// failed.
template <typename Changed, typename Next, typename Visit, typename Store, typename Dump>
int WalkStoreAndDump(Next next, Visit visit, Store store, OnFailedStore on_failed_store,
                     Dump dump) {
  int result = 0;
  std::vector<Changed> changed;
  for (;;) {
    const int read = next();
    if (read == 0) break;
    if (read < 0 || !visit(&changed)) {
      result = -1;
      break;
    }
  }
  bool stored = false;
  for (Changed& one : changed) {
    if (store(one) != 0) {
      result = -1;
      if (on_failed_store == OnFailedStore::kStop) break;
    } else {
      stored = true;
    }
  }
  if (dump(stored) != 0) return -1;
  return result;
}

// One step of a cache's cursor into a self-freeing record, whose block the
// read may reuse: read(&raw) is the cache's cursor call. 1 when it read a
// record, 0 at the end of the cache (ERR_DB_END), -1 on a failed read (its
// code recorded), as next() above answers.
template <typename Record, typename Read>
int CursorStep(Record* record, Read read) {
  auto* raw = record->release();
  const int result = read(&raw);
  record->reset(raw);
  if (result == 0) return 1;
  return VLIBErrorGet() == ERR_DB_END ? 0 : -1;
}

}  // namespace valt

#endif  // VALT_SDK_ACCOUNTS_CACHE_WALK_H_
