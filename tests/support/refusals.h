// Tables of calls that an SDK function must refuse. Each row is named by what
// sets it apart, so that a failing row is told from the others that record
// the same error.
#ifndef VALT_TESTS_SUPPORT_REFUSALS_H_
#define VALT_TESTS_SUPPORT_REFUSALS_H_

#include <gtest/gtest.h>
#include <valt/error.h>

#include <functional>
#include <initializer_list>

namespace valt::test {

struct Refusal {
  const char* name;  // what sets this call apart from the other rows
  std::function<int()> call;
  int error;  // the code the call records
};

// Each call, made with a clear error state, returns `failure` and records its
// error, under `unit` unless that is null.
inline void ExpectRefusals(const char* unit, int failure, std::initializer_list<Refusal> refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    VLIBErrorSet(0);
    EXPECT_EQ(r.call(), failure);
    EXPECT_EQ(VLIBErrorGet(), r.error);
    if (unit != nullptr) {
      EXPECT_STREQ(VLIBErrorFileGet(), unit);
    }
  }
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_REFUSALS_H_
