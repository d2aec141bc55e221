// One change of the account files, wherever it starts. Every writer of the
// user, group and Samba files (the batch, the group set, the password
// change, the mail group, and a program's own lock, open, change and dump
// through the public calls) goes through the steps here:
//
//   1. take the locks of the files it changes;
//   2. finish what a change cut short left behind those locks, once: a
//      commit of the user or group files (its cache is then built afresh),
//      and the recorded renames the files hold, carried into the groups and
//      shares (accounts/rename_record.h);
//   3. open the caches; a cache that could not be checked against its files
//      is never changed nor dumped (db/cache_currency.h), and each is marked
//      stale before its first change (the stores do that);
//   4. write the rename record, if the change renames, and stop when it
//      cannot be written;
//   5. commit the files through base's one replacement (the stores' dumps),
//      then stamp the caches; a cache that cannot be stamped once the files
//      are committed is left stale, and the change still succeeded;
//   6. carry the renames into the groups and shares, and forget the record
//      only when they carry every one.
#ifndef VALT_SDK_ACCOUNTS_ACCOUNT_CHANGE_H_
#define VALT_SDK_ACCOUNTS_ACCOUNT_CHANGE_H_

#include <valt/hash.h>
#include <valt/user.h>

#include "internal/held_lock.h"

namespace valt::accounts {

// A change's hold of its locks (steps 1 and 2). The locks are given back by
// End, or without a verdict by the destructor.
class AccountChange {
 public:
  AccountChange() = default;
  AccountChange(const AccountChange&) = delete;
  AccountChange& operator=(const AccountChange&) = delete;

  // Takes the locks of mask (VLIBFileLock, VALT_LOCK_WAIT seconds), then
  // FinishCutChanges(mask). False, with ERR_LOCK_FAILED recorded with unit,
  // when they could not be had.
  bool Begin(int mask, const char* unit, int line);

  // Gives the locks back: 0, or -1 with ERR_UNLOCK_FAILED recorded.
  int End(const char* unit, int line) { return lock_.Release(unit, line); }

 private:
  HeldLock lock_;
};

// Runs work (returning 0 or -1) as one account change under the locks of
// mask; a lock that cannot be had or given back fails the call, the latter
// also after good work.
template <typename Work>
int InAccountChange(int mask, const char* unit, Work work) {
  AccountChange change;
  if (!change.Begin(mask, unit, __LINE__)) return -1;
  const int result = work();
  if (change.End(unit, __LINE__) != 0) return -1;
  return result;
}

// Step 2 for a caller that holds the locks of mask: the commits of the user
// files (lock_pw) and of the group files (lock_gr) that a crash cut short
// are finished, their caches removed to be built afresh; with lock_pw,
// lock_gr and lock_smb all held, the recorded renames are carried on. What
// cannot be finished is logged and left to the next call: the caches' builds
// and the dumps refuse half-committed files on their own.
void FinishCutChanges(int mask);

// Step 2 for the public cache opens, which a program may call under locks
// of its own: when this process holds lock_pw or lock_gr exclusive (it is
// about to change accounts) and a rename record is there, the missing ones
// of lock_pw, lock_gr and lock_smb are taken for the time it takes to carry
// the renames on. Readers finish nothing: the caches' builds finish a cut
// commit themselves.
void FinishCutChangesOfHeldLocks();

// Step 4 of a batch: records the renames of map (key: the upper-cased old
// name, value: the new name) with the uid each new name has in users. 0, or
// -1 with the code recorded with unit.
int RecordUserRenames(VALTUSERDB* users, const VLIBSZHASH* map, const char* unit);

// Step 6 of a batch: carries the renames of map into smb.conf and the
// groups (VALTUserModifySmbConf, VALTUserModifyGroup, failures logged with
// unit) and forgets the record when both carried them. True when they did.
bool CarryUserRenames(const VLIBSZHASH* map, const char* unit);

}  // namespace valt::accounts

#endif  // VALT_SDK_ACCOUNTS_ACCOUNT_CHANGE_H_
