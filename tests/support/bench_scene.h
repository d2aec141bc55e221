// What the benchmarks of the account caches share inside the simulated
// device: a scene set up once per program (its files: many_accounts.h) and
// the loop that measures one call on a cache opened once.
#ifndef VALT_TESTS_SUPPORT_BENCH_SCENE_H_
#define VALT_TESTS_SUPPORT_BENCH_SCENE_H_

#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/many_accounts.h"

namespace valt::test {

// The program's scene, set up at the first call; its member `error` says
// why it could not be ("" when it was).
template <typename Scene>
Scene& SharedScene() {
  static Scene scene;
  return scene;
}

// True when the program's scene is set up; otherwise the benchmark is
// skipped with the reason.
template <typename Scene>
bool SceneReady(benchmark::State& state) {
  const std::string& error = SharedScene<Scene>().error;
  if (error.empty()) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// Opens a cache once, runs step(db) at every iteration and closes it; a
// step that returns false stops the benchmark with `failure`. The step may
// replace the handle (a check that reopens the cache).
template <typename Db, typename Step>
void OnOpenCache(benchmark::State& state, Db* (*open)(), void (*close)(Db*), const char* failure,
                 Step step) {
  Db* db = open();
  if (db == nullptr) {
    state.SkipWithError("the cache cannot be opened");
    return;
  }
  for (auto _ : state) {
    if (!step(db)) {
      state.SkipWithError(failure);
      break;
    }
  }
  close(db);
}

// Opens and closes a cache at every iteration, before_open() called before
// each open.
template <typename Db, typename BeforeOpen>
void OpenAndClose(benchmark::State& state, Db* (*open)(), void (*close)(Db*),
                  BeforeOpen before_open) {
  for (auto _ : state) {
    before_open();
    Db* db = open();
    if (db == nullptr) {
      state.SkipWithError("the cache cannot be opened");
      return;
    }
    close(db);
  }
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_BENCH_SCENE_H_
