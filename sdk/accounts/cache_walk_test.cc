/*
 * Table-driven check of WalkStoreAndDump, where each case scripts what next() and store() answer,
 * which record's visit fails and what dump() returns. The lambdas count the records read, collect
 * each visited record as its own changed copy and note what store() and dump() were given. Every
 * case then checks the walk's result, the records handed to store() in order, that dump() ran
 * exactly once, and the stored_any flag it saw.
 */
#include "accounts/cache_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valt {
namespace {

TEST(WalkStoreAndDump, StoresWhatTheWalkCollectedAndDumpsOnceAfter) {
  struct Case {
    const char* what;
    std::vector<int> reads;   // next()'s answers; a record is 1 + its index
    int visit_fails_at;       // the record whose visit fails, or 0
    std::vector<int> stores;  // store()'s answers, one per collected record
    OnFailedStore on_failed_store;
    int dump_result;
    std::vector<int> stored;  // the records store() was given
    bool dumped_with_stored;
    int result;
  };
  using enum OnFailedStore;
  const Case cases[] = {
      {"a clean walk", {1, 1, 1, 0}, 0, {0, 0, 0}, kStop, 0, {1, 2, 3}, true, 0},
      {"nothing to change", {0}, 0, {}, kStop, 0, {}, false, 0},
      {"a failed store stops the rest", {1, 1, 0}, 0, {-1, 0}, kStop, 0, {1}, false, -1},
      {"a failed store keeps none back", {1, 1, 0}, 0, {-1, 0}, kGoOn, 0, {1, 2}, true, -1},
      {"a failed read keeps what came before", {1, -1, 1}, 0, {0}, kGoOn, 0, {1}, true, -1},
      {"a failed visit ends the walk", {1, 1, 1, 0}, 2, {0}, kGoOn, 0, {1}, true, -1},
      {"a failed dump fails the walk", {1, 0}, 0, {0}, kGoOn, -1, {1}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t read_at = 0;
    // Counts only the reads that answered 1, so the records are numbered from 1 and a
    // visit_fails_at of 0 never matches.
    int record = 0;
    size_t store_at = 0;
    std::vector<int> stored;
    bool dump_called = false;
    bool dumped_with_stored = false;
    const int result = WalkStoreAndDump<int>(
        [&] {
          // at() throws if the walk reads past the scripted answers, so a walk that fails to stop
          // at 0 or -1 fails the case.
          const int read = c.reads.at(read_at++);
          if (read == 1) ++record;
          return read;
        },
        [&](std::vector<int>* changed) {
          // A failed visit collects nothing, so with visit_fails_at 2 only record 1 reaches
          // store().
          if (record == c.visit_fails_at) return false;
          changed->push_back(record);
          return true;
        },
        [&](int& one) {
          stored.push_back(one);
          // Answers in collection order; with kStop the answers after the first -1 are never
          // consumed.
          return c.stores.at(store_at++);
        },
        c.on_failed_store,
        [&](bool stored_any) {
          // The dump must come once, after the stores, even when a read, visit or store failed
          // earlier.
          EXPECT_FALSE(dump_called);
          dump_called = true;
          dumped_with_stored = stored_any;
          return c.dump_result;
        });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stored, c.stored);
    EXPECT_TRUE(dump_called);
    EXPECT_EQ(dumped_with_stored, c.dumped_with_stored);
  }
}

}  // namespace
}  // namespace valt
